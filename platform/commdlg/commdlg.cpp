#include "commdlg.h"

#include "platform/dos/dos.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QPushButton>
#include <QTreeView>
#include <QWidget>

#include <sys/stat.h>

#include <algorithm>

namespace {

struct Seam {
  bool armed = false;
  std::string answer;  // empty: cancel
};

Seam& NextAnswer() {
  static Seam seam;
  return seam;
}

commdlg::OpenFileRequest& LastRequest() {
  static commdlg::OpenFileRequest request;
  return request;
}

// The directory of the file chosen last in this session.
std::string& LastDirectory() {
  static std::string directory;
  return directory;
}

// "*.*" meant every file on the old platform; here a name without a dot
// ("README") is a file too, so the pattern becomes "*".
QString QtFilter(const FileFilter& filter) {
  QStringList patterns = QString::fromStdString(filter.pattern).split(';', Qt::SkipEmptyParts);
  for (QString& pattern : patterns) {
    pattern = pattern.trimmed();
    if (pattern == QLatin1String("*.*")) pattern = QStringLiteral("*");
  }
  return QString::fromStdString(filter.label) + " (" + patterns.join(' ') + ")";
}

// The caller's directory, else the one the user last chose a file in, else
// the current directory.
QString StartDirectory(const OPENFILENAME& ofn) {
  if (!ofn.initialDir.empty()) return QString::fromStdString(ofn.initialDir);
  const QString last = QString::fromStdString(LastDirectory());
  if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
  return QString::fromStdString(dos::getcurdir());
}

// The detail view's name column grows to the longest name of each directory
// as it is read, so names are never cut.
void FitNameColumn(QFileDialog& dialog) {
  auto* view = dialog.findChild<QTreeView*>();
  auto* model = dialog.findChild<QFileSystemModel*>();
  if (!view || !model) return;
  QObject::connect(model, &QFileSystemModel::directoryLoaded, view,
                   [view] { view->resizeColumnToContents(0); });
}

void SetUp(QFileDialog& dialog, const OPENFILENAME& ofn) {
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode((ofn.Flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile
                                                     : QFileDialog::AnyFile);
  dialog.setWindowTitle(QString::fromStdString(ofn.title));
  dialog.setViewMode(QFileDialog::Detail);
  dialog.resize(dialog.sizeHint().expandedTo(QSize(760, 480)));
  FitNameColumn(dialog);
  dialog.setDirectory(StartDirectory(ofn));
  QStringList filters;
  for (const FileFilter& filter : ofn.filters) filters << QtFilter(filter);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    const unsigned index = ofn.nFilterIndex == 0 ? 0 : ofn.nFilterIndex - 1;
    dialog.selectNameFilter(filters.value(static_cast<int>(index), filters.front()));
  }
  if (!ofn.defExt.empty()) dialog.setDefaultSuffix(QString::fromStdString(ofn.defExt));
}

void Record(const QFileDialog& dialog, HWND owner) {
  commdlg::OpenFileRequest& request = LastRequest();
  request.owner = owner;
  request.title = dialog.windowTitle().toStdString();
  request.directory = dialog.directory().absolutePath().toStdString();
  request.nameFilters.clear();
  for (const QString& filter : dialog.nameFilters())
    request.nameFilters.push_back(filter.toStdString());
  request.selectedNameFilter = dialog.selectedNameFilter().toStdString();
}

// Where directories may be chosen too: a button that ends the chooser with
// the directory selected in its list, else the one it shows. Such a choice
// ends the dialog with the result kDirectoryChosen, the path in `chosen`.
constexpr int kDirectoryChosen = 2;

void OfferDirectories(QFileDialog& dialog, QString* chosen) {
  auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
  if (!grid) return;
  auto* button = new QPushButton(QStringLiteral("Choose Directory"), &dialog);
  button->setObjectName(QStringLiteral("chooseDirectory"));
  button->setAutoDefault(false);
  grid->addWidget(button, grid->rowCount(), 0, 1, -1, Qt::AlignRight);
  QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, chosen] {
    *chosen = dialog.directory().absolutePath();
    for (const QString& selected : dialog.selectedFiles())
      if (QFileInfo(selected).isDir()) *chosen = QFileInfo(selected).absoluteFilePath();
    static_cast<QDialog&>(dialog).done(kDirectoryChosen);
  });
}

std::string Bytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

// The chosen file's (or directory's) full path, as its bytes, or empty when
// the user cancelled.
std::string Choose(QFileDialog& dialog, const QString& directoryChosen) {
  Seam& seam = NextAnswer();
  if (seam.armed) {
    seam.armed = false;
    if (seam.answer.empty() || seam.answer.front() == '/') return seam.answer;
    return Bytes(
        QFileInfo(dialog.directory(), QString::fromStdString(seam.answer)).absoluteFilePath());
  }
  const int result = dialog.exec();
  if (result == kDirectoryChosen) return Bytes(directoryChosen);
  if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return Bytes(QFileInfo(dialog.selectedFiles().front()).absoluteFilePath());
}

// Qt's chooser shows a name whose bytes are no UTF-8 with U+FFFD in their
// place; what it gives back then names another file, or none.
bool LostInTheChooser(const std::string& chosen) {
  struct stat info {};
  return QFile::decodeName(QByteArray::fromStdString(chosen))
             .contains(QChar::ReplacementCharacter) &&
         ::lstat(chosen.c_str(), &info) != 0;
}

}  // namespace

bool GetOpenFileName(OPENFILENAME& ofn) {
  QFileDialog dialog(reinterpret_cast<QWidget*>(ofn.hwndOwner));
  SetUp(dialog, ofn);
  QString directoryChosen;
  if (ofn.Flags & OFN_DIRECTORIES) OfferDirectories(dialog, &directoryChosen);
  Record(dialog, ofn.hwndOwner);
  std::string chosen = Choose(dialog, directoryChosen);
  if (!chosen.empty() && LostInTheChooser(chosen)) {
    MessageBox(ofn.hwndOwner,
               "The file \"" + chosen +
                   "\" cannot be used: its name holds bytes that are not UTF-8 text, which the "
                   "file chooser cannot pass on. Rename it, or type its name into the field.",
               ofn.title, MB_OK | MB_ICONEXCLAMATION);
    chosen.clear();
  }
  ofn.file = chosen;
  ofn.fileTitle = chosen.substr(chosen.rfind('/') + 1);
  if (chosen.empty()) return false;
  struct stat info {};
  const bool directory =
      (ofn.Flags & OFN_DIRECTORIES) && ::stat(chosen.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  LastDirectory() =
      directory ? chosen : chosen.substr(0, std::max<std::size_t>(chosen.rfind('/'), 1));
  if (!(ofn.Flags & OFN_NOCHANGEDIR)) dos::chdir(LastDirectory());
  return true;
}

namespace commdlg {

void SetNextOpenFileName(const std::string& path) { NextAnswer() = Seam{true, path}; }

void ForgetLastDirectory() { LastDirectory().clear(); }

OpenFileRequest LastOpenFileRequest() { return LastRequest(); }

}  // namespace commdlg
