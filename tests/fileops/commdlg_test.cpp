// The file chooser, both the real Qt dialog driven offscreen and the seam.
#include "platform/commdlg/commdlg.h"
#include "platform/dos/dos.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;

const std::vector<FileFilter> kEncryptFilters = {
    {"Text Files *.txt", "*.txt"}, {"Write Files *.wri", "*.wri"}, {"All Files *.*", "*.*"}};

class FileChooser : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = dos::getcurdir();
    home_ = fs::temp_directory_path() / ("commdlg-" + std::to_string(::getpid()));
    other_ = home_ / "my documents";
    fs::create_directories(other_);
    std::ofstream(other_ / "note one.txt") << "x";
    dos::chdir(home_.string());
    commdlg::ForgetLastDirectory();
  }
  void TearDown() override {
    dos::chdir(previous_);
    fs::remove_all(home_);
  }

  static OPENFILENAME EncryptRequest() {
    OPENFILENAME ofn;
    ofn.filters = kEncryptFilters;
    ofn.title = "Get File Name To Encrypt";
    ofn.Flags = OFN_HIDEREADONLY;
    return ofn;
  }

  // Runs the real chooser and lets `act` handle its dialog once it is shown.
  static bool RunChooser(OPENFILENAME& ofn, std::function<void(QFileDialog&)> act) {
    QTimer::singleShot(0, [act] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      act(*dialog);
    });
    return GetOpenFileName(ofn);
  }

  std::string previous_;
  fs::path home_, other_;
};

TEST_F(FileChooser, ShowsTitleAndFiltersInOrderWithTheFirstSelected) {
  OPENFILENAME ofn = EncryptRequest();
  QString title, selected;
  QStringList filters;
  QString directory;
  RunChooser(ofn, [&](QFileDialog& dialog) {
    title = dialog.windowTitle();
    filters = dialog.nameFilters();
    selected = dialog.selectedNameFilter();
    directory = dialog.directory().absolutePath();
    dialog.reject();
  });
  EXPECT_EQ(title, "Get File Name To Encrypt");
  EXPECT_EQ(filters, QStringList({"Text Files *.txt (*.txt)", "Write Files *.wri (*.wri)",
                                  "All Files *.* (*)"}));
  EXPECT_EQ(selected, "Text Files *.txt (*.txt)");
  EXPECT_EQ(directory.toStdString(), home_.string());
}

// The names the chooser's detail view lists for its directory under the
// selected filter, once the directory has been read (it is read in the
// background; `sentinel`, a file every filter shows, tells it is done).
QStringList ListedNames(QFileDialog& dialog, const QString& sentinel) {
  auto* view = dialog.findChild<QTreeView*>();
  if (!view) return {};
  QElapsedTimer clock;
  clock.start();
  QStringList names;
  while (clock.elapsed() < 20000) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    names.clear();
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < view->model()->rowCount(root); ++row)
      names << view->model()->index(row, 0, root).data().toString();
    if (names.contains(sentinel)) break;
  }
  return names;
}

TEST_F(FileChooser, AllFilesListsNamesWithoutADotInAColumnWideEnough) {
  const std::string longName =
      "a rather long file name, longer than the chooser is wide, which its name column shows "
      "whole all the same.txt";
  std::ofstream(other_ / "README") << "x";
  std::ofstream(other_ / longName) << "x";
  OPENFILENAME ofn = EncryptRequest();
  ofn.initialDir = other_.string();
  QStringList textFiles, allFiles;
  int nameColumn = 0, longNameWidth = 0;
  RunChooser(ofn, [&](QFileDialog& dialog) {
    textFiles = ListedNames(dialog, "note one.txt");
    dialog.selectNameFilter("All Files *.* (*)");
    allFiles = ListedNames(dialog, "note one.txt");
    auto* view = dialog.findChild<QTreeView*>();
    nameColumn = view->columnWidth(0);
    longNameWidth = view->fontMetrics().horizontalAdvance(QString::fromStdString(longName));
    dialog.reject();
  });
  EXPECT_FALSE(textFiles.contains("README")) << "Text Files lists *.txt only";
  EXPECT_TRUE(textFiles.contains(QString::fromStdString(longName)));
  EXPECT_TRUE(allFiles.contains("README")) << allFiles.join(", ").toStdString();
  EXPECT_TRUE(allFiles.contains("note one.txt"));
  EXPECT_GE(nameColumn, longNameWidth) << "the longest name is cut";
}

TEST_F(FileChooser, OpensWhereTheUserLastChoseAFile) {
  OPENFILENAME first = EncryptRequest();
  commdlg::SetNextOpenFileName("my documents/note one.txt");
  ASSERT_TRUE(GetOpenFileName(first));
  dos::chdir(home_.string());  // as the runner comes back after a job

  OPENFILENAME again = EncryptRequest();
  QString directory;
  RunChooser(again, [&](QFileDialog& dialog) {
    directory = dialog.directory().absolutePath();
    dialog.reject();
  });
  EXPECT_EQ(directory.toStdString(), other_.string());

  fs::remove_all(other_);  // a directory that is gone: the current one again
  OPENFILENAME gone = EncryptRequest();
  RunChooser(gone, [&](QFileDialog& dialog) {
    directory = dialog.directory().absolutePath();
    dialog.reject();
  });
  EXPECT_EQ(directory.toStdString(), home_.string());
}

TEST_F(FileChooser, ChosenFileGivesItsPathAndLeavesItsDirectoryCurrent) {
  OPENFILENAME ofn = EncryptRequest();
  const fs::path chosen = other_ / "note one.txt";
  const bool ok = RunChooser(ofn, [&](QFileDialog& dialog) {
    dialog.selectFile(QString::fromStdString(chosen.string()));
    QMetaObject::invokeMethod(&dialog, "accept");
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(ofn.file, chosen.string());
  EXPECT_EQ(ofn.fileTitle, "note one.txt");
  EXPECT_EQ(dos::getcurdir(), other_.string());
}

// Where directories may be chosen (Decrypt: a directory is restored), the
// chooser's "Choose Directory" button gives the directory it shows, which
// becomes current; without the flag there is no such button.
TEST_F(FileChooser, DirectoryChosenWithItsButtonWhereDirectoriesAreOffered) {
  OPENFILENAME ofn = EncryptRequest();
  ofn.Flags |= OFN_DIRECTORIES;
  const bool ok = RunChooser(ofn, [&](QFileDialog& dialog) {
    dialog.setDirectory(QString::fromStdString(other_.string()));
    auto* button = dialog.findChild<QPushButton*>(QStringLiteral("chooseDirectory"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Choose Directory"));
    button->click();
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(ofn.file, other_.string());
  EXPECT_EQ(ofn.fileTitle, "my documents");
  EXPECT_EQ(dos::getcurdir(), other_.string());

  OPENFILENAME plain = EncryptRequest();
  RunChooser(plain, [](QFileDialog& dialog) {
    EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("chooseDirectory")), nullptr);
    dialog.reject();
  });
}

TEST_F(FileChooser, CancelGivesAnEmptyNameAndKeepsTheDirectory) {
  OPENFILENAME ofn = EncryptRequest();
  ofn.file = "left over";
  const bool ok = RunChooser(ofn, [](QFileDialog& dialog) {
    dialog.setDirectory(QDir::rootPath());
    dialog.reject();
  });
  EXPECT_FALSE(ok);
  EXPECT_EQ(ofn.file, "");
  EXPECT_EQ(ofn.fileTitle, "");
  EXPECT_EQ(dos::getcurdir(), home_.string());
}

TEST_F(FileChooser, NoChangeDirKeepsTheDirectory) {
  OPENFILENAME ofn = EncryptRequest();
  ofn.Flags |= OFN_NOCHANGEDIR;
  commdlg::SetNextOpenFileName("my documents/note one.txt");
  EXPECT_TRUE(GetOpenFileName(ofn));
  EXPECT_EQ(ofn.file, (other_ / "note one.txt").string());
  EXPECT_EQ(dos::getcurdir(), home_.string());
}

TEST_F(FileChooser, SeamAnswersWithoutShowingAndRecordsTheRequest) {
  OPENFILENAME ofn = EncryptRequest();
  ofn.nFilterIndex = 2;
  commdlg::SetNextOpenFileName("my documents/note one.txt");
  EXPECT_TRUE(GetOpenFileName(ofn));
  EXPECT_EQ(ofn.file, (other_ / "note one.txt").string());
  EXPECT_EQ(dos::getcurdir(), other_.string());
  const commdlg::OpenFileRequest request = commdlg::LastOpenFileRequest();
  EXPECT_EQ(request.title, "Get File Name To Encrypt");
  EXPECT_EQ(request.selectedNameFilter, "Write Files *.wri (*.wri)");
  EXPECT_EQ(request.directory, home_.string());

  commdlg::SetNextOpenFileName("");
  EXPECT_FALSE(GetOpenFileName(ofn));
  EXPECT_EQ(ofn.file, "");
}

}  // namespace
