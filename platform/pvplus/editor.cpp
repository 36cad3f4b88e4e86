// The text editor window of VWEDITFILE: one file, opened at once, edited,
// saved on request; closing with unsaved changes asks first. A file that
// does not exist yet opens empty and is created by the first save, readable
// by its owner only (the clipboard editor's files hold plaintext).
#include "runtime.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSaveFile>

#include <sys/stat.h>

namespace {

class EditorWindow : public QMainWindow {
 public:
  EditorWindow(const QString& path, const QString& pattern, QWidget* owner)
      : QMainWindow(owner, Qt::Window), pattern_(pattern) {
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

  bool Save() { return path_.isEmpty() ? SaveAs() : WriteTo(path_); }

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
  }

  template <typename Slot>
  void Add(QMenu* menu, const QString& text, QKeySequence::StandardKey key, Slot slot) {
    QAction* action = menu->addAction(text);
    action->setShortcut(key);
    connect(action, &QAction::triggered, this, slot);
  }

  QString Filter() const {
    return pattern_.isEmpty() ? QStringLiteral("All files (*)")
                              : pattern_ + QStringLiteral(";;All files (*)");
  }

  void Open(const QString& path) {
    path_ = QFileInfo(path).absoluteFilePath();
    QFile file(path_);
    if (file.open(QIODevice::ReadOnly)) {
      editor_->setPlainText(QString::fromLocal8Bit(file.readAll()).replace("\r\n", "\n"));
    } else {
      editor_->clear();
    }
    editor_->document()->setModified(false);
    ShowTitle();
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

  bool WriteTo(const QString& path) {
    const bool isNew = !QFileInfo::exists(path);
    QSaveFile file(path);
    bool written = file.open(QIODevice::WriteOnly);
    if (written && isNew) written = ::fchmod(file.handle(), S_IRUSR | S_IWUSR) == 0;
    written = written && file.write(editor_->toPlainText().toLocal8Bit()) >= 0 && file.commit();
    if (!written) {
      const std::string text = "The file " + path.toStdString() +
                               " could not be saved: " + file.errorString().toStdString();
      MessageBox(reinterpret_cast<HWND>(this), text, "Text Editor", MB_OK | MB_ICONSTOP);
      return false;
    }
    path_ = QFileInfo(path).absoluteFilePath();
    editor_->document()->setModified(false);
    ShowTitle();
    return true;
  }

  // Unsaved changes: save them, throw them away, or stay.
  bool ReadyToClose() {
    if (!editor_->document()->isModified()) return true;
    const std::string text =
        "Save the changes to " + QFileInfo(path_).fileName().toStdString() + " ?";
    switch (MessageBox(reinterpret_cast<HWND>(this), text, "Text Editor",
                       MB_YESNOCANCEL | MB_ICONQUESTION)) {
      case IDYES: return Save();
      case IDNO: return true;
      default: return false;
    }
  }

  void ShowTitle() {
    setWindowTitle(QFileInfo(path_).fileName() + QStringLiteral(" - Text Editor"));
  }

  QPlainTextEdit* editor_;
  QString path_;
  QString pattern_;
};

QWidget* AsWidget(HWND window) { return reinterpret_cast<QWidget*>(window); }

}  // namespace

HWND VWEDITFILE(HWND owner, const std::string& file, const std::string& pattern, int x, int y,
                int width, int height, int) {
  QWidget* ownerWidget = AsWidget(owner);
  auto* editor = new EditorWindow(QString::fromStdString(file), QString::fromStdString(pattern),
                                  ownerWidget ? ownerWidget->window() : nullptr);
  const DialogUnits units = DialogUnitsOf({});
  const QPoint origin = ownerWidget ? ownerWidget->window()->geometry().topLeft() : QPoint();
  editor->setGeometry(origin.x() + units.X(x), origin.y() + units.Y(y), units.X(width),
                      units.Y(height));
  editor->show();
  return reinterpret_cast<HWND>(editor);
}
