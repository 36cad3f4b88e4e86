#include "commdlg.h"

#include "platform/dos/dos.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QWidget>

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

QString QtFilter(const FileFilter& filter) {
  QString patterns = QString::fromStdString(filter.pattern);
  patterns.replace(';', ' ');
  return QString::fromStdString(filter.label) + " (" + patterns + ")";
}

void SetUp(QFileDialog& dialog, const OPENFILENAME& ofn) {
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode((ofn.Flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile
                                                     : QFileDialog::AnyFile);
  dialog.setWindowTitle(QString::fromStdString(ofn.title));
  dialog.setDirectory(
      QString::fromStdString(ofn.initialDir.empty() ? dos::getcurdir() : ofn.initialDir));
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

// The chosen file's full path, or empty when the user cancelled.
QString Choose(QFileDialog& dialog) {
  Seam& seam = NextAnswer();
  if (seam.armed) {
    seam.armed = false;
    if (seam.answer.empty()) return {};
    return QFileInfo(dialog.directory(), QString::fromStdString(seam.answer)).absoluteFilePath();
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return QFileInfo(dialog.selectedFiles().front()).absoluteFilePath();
}

}  // namespace

bool GetOpenFileName(OPENFILENAME& ofn) {
  QFileDialog dialog(reinterpret_cast<QWidget*>(ofn.hwndOwner));
  SetUp(dialog, ofn);
  Record(dialog, ofn.hwndOwner);
  const QString chosen = Choose(dialog);
  ofn.file = chosen.toStdString();
  ofn.fileTitle = QFileInfo(chosen).fileName().toStdString();
  if (chosen.isEmpty()) return false;
  if (!(ofn.Flags & OFN_NOCHANGEDIR)) dos::chdir(QFileInfo(chosen).absolutePath().toStdString());
  return true;
}

namespace commdlg {

void SetNextOpenFileName(const std::string& path) { NextAnswer() = Seam{true, path}; }

OpenFileRequest LastOpenFileRequest() { return LastRequest(); }

}  // namespace commdlg
