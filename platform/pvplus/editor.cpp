// The text editor window of VWEDITFILE: one file, opened at once, edited,
// saved on request; closing with unsaved changes asks first. A file that
// does not exist yet opens empty and is created by the first save, readable
// by its owner only (the clipboard editor's files hold plaintext). A file
// that existed and was removed while the editor was open (a scratch file
// deleted when its dialog closed, a plaintext PGP wiped) is not written
// again by Save: recreating it would put the text back on the disk behind
// the user's back, so the editor says so and leaves Save As to the user.
//
// Two commands serve the clipboard, on the editor's tool bar and in its Edit
// menu: "Paste from Clipboard and Save" puts the clipboard's text in place
// of the editor's and saves it, so PGP reads what was pasted; "Copy All to
// Clipboard" puts the whole text on the clipboard.
//
// The editor is a top-level window of its own: closed when its owner's
// window is destroyed, but not a child of it, so that a dialog that blocks
// its owner leaves the editor live.
#include "platform/dos/dos.h"
#include "runtime.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QToolBar>
#include <QVariant>

namespace {

class EditorWindow : public QMainWindow {
 public:
  EditorWindow(const QString& path, const QString& pattern)
      : QMainWindow(nullptr, Qt::Window), pattern_(pattern) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("TextEditor"));
    editor_ = new QPlainTextEdit(this);
    editor_->setObjectName(QStringLiteral("EditorText"));
    editor_->setAccessibleName(QStringLiteral("Text"));
    editor_->setFont(pvplus::FontOf({"Courier", 10}));
    setCentralWidget(editor_);
    BuildMenus();
    Open(path);
  }

  const QString& Path() const { return path_; }

  // Shows `path` (empty when it cannot be read), unmodified.
  void Open(const QString& path) {
    path_ = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
    existed_ = QFileInfo::exists(path_);
    QFile file(path_);
    if (!path_.isEmpty() && file.open(QIODevice::ReadOnly)) {
      editor_->setPlainText(QString::fromLocal8Bit(file.readAll()).replace("\r\n", "\n"));
    } else {
      editor_->clear();
    }
    editor_->document()->setModified(false);
    ShowTitle();
  }

  bool Save() {
    if (path_.isEmpty()) return SaveAs();
    if (existed_ && !QFileInfo::exists(path_)) {
      const std::string text = "The file " + path_.toStdString() +
                               " has been removed since it was opened, so Save does not create "
                               "it again. Use Save As to keep the text in a file of your choice.";
      MessageBox(AsHandle(), text, "Text Editor", MB_OK | MB_ICONEXCLAMATION);
      return false;
    }
    return WriteTo(path_);
  }

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (ReadyToClose()) {
      event->accept();
    } else {
      event->ignore();
    }
  }

 private:
  void BuildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    Add(file, QStringLiteral("&Open..."), QKeySequence::Open, [this] { OpenChosen(); });
    Add(file, QStringLiteral("&Save"), QKeySequence::Save, [this] { Save(); });
    Add(file, QStringLiteral("Save &As..."), QKeySequence::SaveAs, [this] { SaveAs(); });
    file->addSeparator();
    Add(file, QStringLiteral("&Close"), QKeySequence::Close, [this] { close(); });
    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    Add(edit, QStringLiteral("&Undo"), QKeySequence::Undo, [this] { editor_->undo(); });
    edit->addSeparator();
    Add(edit, QStringLiteral("Cu&t"), QKeySequence::Cut, [this] { editor_->cut(); });
    Add(edit, QStringLiteral("&Copy"), QKeySequence::Copy, [this] { editor_->copy(); });
    Add(edit, QStringLiteral("&Paste"), QKeySequence::Paste, [this] { editor_->paste(); });
    Add(edit, QStringLiteral("Select &All"), QKeySequence::SelectAll,
        [this] { editor_->selectAll(); });
    edit->addSeparator();
    QToolBar* tools = addToolBar(QStringLiteral("Clipboard"));
    tools->setMovable(false);
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    tools->addAction(Add(edit, QStringLiteral("Paste from Clipboard and &Save"),
                         QKeySequence::UnknownKey, [this] { PasteClipboardAndSave(); }));
    tools->addAction(Add(edit, QStringLiteral("C&opy All to Clipboard"), QKeySequence::UnknownKey,
                         [this] { CopyAllToClipboard(); }));
  }

  template <typename Slot>
  QAction* Add(QMenu* menu, const QString& text, QKeySequence::StandardKey key, Slot slot) {
    QAction* action = menu->addAction(text);
    action->setShortcut(key);
    connect(action, &QAction::triggered, this, slot);
    return action;
  }

  HWND AsHandle() { return reinterpret_cast<HWND>(this); }

  void PasteClipboardAndSave() {
    QString text = QApplication::clipboard()->text();
    if (text.isEmpty()) {
      MessageBox(AsHandle(), "The clipboard holds no text.", "Text Editor",
                 MB_OK | MB_ICONINFORMATION);
      return;
    }
    editor_->selectAll();
    editor_->insertPlainText(text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    if (Save()) statusBar()->showMessage(QStringLiteral("The clipboard's text is saved."));
  }

  // An empty text is not copied: it would only wipe out what the clipboard
  // held.
  void CopyAllToClipboard() {
    const QString text = editor_->toPlainText();
    if (text.isEmpty()) {
      statusBar()->showMessage(QStringLiteral("There is no text to copy."));
      return;
    }
    QApplication::clipboard()->setText(text);
    statusBar()->showMessage(QStringLiteral("The whole text is on the clipboard."));
  }

  QString Filter() const {
    return pattern_.isEmpty() ? QStringLiteral("All files (*)")
                              : pattern_ + QStringLiteral(";;All files (*)");
  }

  void OpenChosen() {
    if (!ReadyToClose()) return;
    const QString chosen = QFileDialog::getOpenFileName(this, QStringLiteral("Open"),
                                                        QFileInfo(path_).path(), Filter());
    if (!chosen.isEmpty()) Open(chosen);
  }

  bool SaveAs() {
    const QString chosen =
        QFileDialog::getSaveFileName(this, QStringLiteral("Save As"), path_, Filter());
    return !chosen.isEmpty() && WriteTo(chosen);
  }

  // Saved as every file of the program is: a complete new copy is put in
  // place, or the old file stays as it was and the user is told why.
  bool WriteTo(const QString& path) {
    std::string error;
    if (!dos::WriteFile(path.toStdString(), editor_->toPlainText().toLocal8Bit().toStdString(),
                        &error)) {
      const std::string text = "The text could not be saved (" + error +
                               "). It is still here; save it again or use Save As.";
      MessageBox(AsHandle(), text, "Text Editor", MB_OK | MB_ICONSTOP);
      return false;
    }
    path_ = QFileInfo(path).absoluteFilePath();
    existed_ = true;
    editor_->document()->setModified(false);
    ShowTitle();
    return true;
  }

  // Unsaved changes: save them, throw them away, or stay.
  bool ReadyToClose() {
    if (!editor_->document()->isModified()) return true;
    const std::string text =
        "Save the changes to " + QFileInfo(path_).fileName().toStdString() + " ?";
    switch (MessageBox(AsHandle(), text, "Text Editor", MB_YESNOCANCEL | MB_ICONQUESTION)) {
      case IDYES: return Save();
      case IDNO: return true;
      default: return false;
    }
  }

  void ShowTitle() {
    const QString name = path_.isEmpty() ? QStringLiteral("Untitled") : QFileInfo(path_).fileName();
    setWindowTitle(name + QStringLiteral(" - Text Editor"));
  }

  QPlainTextEdit* editor_;
  QString path_;
  bool existed_ = false;  // the file existed when opened or last saved
  QString pattern_;
};

QWidget* AsWidget(HWND window) { return reinterpret_cast<QWidget*>(window); }

// The owner window an editor was opened for.
constexpr const char* kOwnerProperty = "editorOwner";

// The open editor of `owner` on `file`, null when there is none: a file
// opened again for the same owner (a job's result, each time the job runs)
// shows in the window it already has.
EditorWindow* EditorOn(QWidget* owner, const QString& file) {
  const QString path = QFileInfo(file).absoluteFilePath();
  for (QWidget* window : QApplication::topLevelWidgets()) {
    auto* editor = dynamic_cast<EditorWindow*>(window);
    if (editor && editor->isVisible() && editor->Path() == path &&
        editor->property(kOwnerProperty).value<QObject*>() == owner)
      return editor;
  }
  return nullptr;
}

// A window the user asked for comes up in front of the program's others.
void ShowInFront(QWidget* window) {
  window->show();
  window->raise();
  window->activateWindow();
}

// How many editor windows are open: each new one is placed a step further.
int OpenEditors() {
  int open = 0;
  for (const QWidget* window : QApplication::topLevelWidgets())
    if (window->objectName() == QLatin1String("TextEditor") && window->isVisible()) ++open;
  return open;
}

}  // namespace

HWND VWEDITFILE(HWND owner, const std::string& file, const std::string& pattern, int x, int y,
                int width, int height, int) {
  constexpr int kCascadeSteps = 8;
  QWidget* ownerWindow = owner ? AsWidget(owner)->window() : nullptr;
  if (EditorWindow* open = EditorOn(ownerWindow, QString::fromStdString(file))) {
    open->Open(QString::fromStdString(file));
    ShowInFront(open);
    return reinterpret_cast<HWND>(open);
  }
  const int step = OpenEditors() % kCascadeSteps;
  auto* editor = new EditorWindow(QString::fromStdString(file), QString::fromStdString(pattern));
  if (ownerWindow) {
    // A child of the owner tells of its end: the owner's own destroyed
    // signal is no sure sign, its framework object disconnects it.
    auto* tie = new QObject(ownerWindow);
    QObject::connect(tie, &QObject::destroyed, editor, &QObject::deleteLater);
    QObject::connect(editor, &QObject::destroyed, tie, &QObject::deleteLater);
  }
  editor->setProperty(kOwnerProperty, QVariant::fromValue(static_cast<QObject*>(ownerWindow)));
  const DialogUnits units = DialogUnitsOf({});
  const QPoint origin = ownerWindow ? ownerWindow->frameGeometry().topLeft() : QPoint();
  editor->resize(units.X(width), units.Y(height));
  PlaceWholeOnScreen(editor, origin.x() + units.X(x + 16 * step),
                     origin.y() + units.Y(y + 24 * step));
  ShowInFront(editor);
  return reinterpret_cast<HWND>(editor);
}
