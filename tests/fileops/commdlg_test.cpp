// The file chooser, both the real Qt dialog driven offscreen and the seam.
#include "platform/commdlg/commdlg.h"
#include "platform/dos/dos.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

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
                                  "All Files *.* (*.*)"}));
  EXPECT_EQ(selected, "Text Files *.txt (*.txt)");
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
