// Files handed to velk30: on its command line, dropped on the main window,
// or while a job runs. Each opens the dialog that fits it with the file in
// its file field.
#include "viewtest.h"

#include "app/velk30.h"
#include "platform/dos/dos.h"
#include "platform/wndclass/wndclass.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <filesystem>

namespace {

// A name with blanks, quotes and a UTF-8 letter, which has to come through the command line, a
// drop and the file field unchanged. The hex escape ends at the r, which is no hex digit.
constexpr const char* kLetter = "letter to J\xc3\xbcrgen \"draft\".txt";

// The dialog steps note here what they saw: opened gets each dialog's resource number in order,
// field the text of the file field, and the cases compare both once the dialogs are closed.
class OpenFileTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    ASSERT_TRUE(LoadControlLibraries());
    WriteFile(Path("pgpkeys.tab"), "");
    std::filesystem::create_directories(Path("post box"));
    WriteFile(Path("post box/") + kLetter, "Hello\n");
  }

  std::string Letter() const { return Path("post box/") + kLetter; }

  // What the chooser shows: Signed opens dialog 400, whose file field is read;
  // then both close.
  std::vector<DialogStep> ReadSignedFileField() {
    // One step for each dialog as it comes up: button 127 in chooser 300 opens 400, closing 400
    // brings back 300, so opened ends as 300, 400, 300. The field is read before the click that
    // closes its dialog. The steps hold this, so they must not outlive the case.
    return {[this](PVDialog& d) {
              opened.push_back(d.ResourceId());
              Click(d, 127);
            },
            [this](PVDialog& d) {
              opened.push_back(d.ResourceId());
              field = TextOf(d, 124);
              Click(d, IDCANCEL);
            },
            [this](PVDialog& d) {
              opened.push_back(d.ResourceId());
              Click(d, IDCANCEL);
            }};
  }

  std::vector<int> opened;
  std::string field;
};

TEST_F(OpenFileTest, FileOnTheCommandLineOpensTheChooserWithTheFileFilledIn) {
  // The command line gets the bare name, so the file's folder has to be the current one for it to
  // be found.
  dos::chdir(Path("post box"));
  std::vector<DialogStep> steps = ReadSignedFileField();
  // WinMain returns once its main window is closed, so the last step does that too. The zero timer
  // puts it off until the click on Cancel has been dealt with; the window is looked up by object
  // name, as WinMain makes it itself.
  steps.back() = [this](PVDialog& d) {
    opened.push_back(d.ResourceId());
    Click(d, IDCANCEL);
    QTimer::singleShot(0, [] {
      for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == QLatin1String("MainWindow")) window->close();
    });
  };
  int status = -1;
  RunSteps([&] { status = WinMain(1, 0, kLetter, SW_SHOWNORMAL); }, steps);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(opened, (std::vector<int>{300, 400, 300}));
  EXPECT_EQ(field, Letter()) << "the name on the command line, made a full path";
}

class MainWindowFileTest : public OpenFileTest {
 protected:
  void SetUp() override {
    OpenFileTest::SetUp();
    window_ = std::make_unique<TMainWindow>(nullptr, "velk30");
    ASSERT_TRUE(window_->Create());
    window_->Show(SW_SHOWNORMAL);
  }
  void TearDown() override {
    // The window goes before the base fixture takes down what it was set up on.
    window_.reset();
    OpenFileTest::TearDown();
  }

  std::unique_ptr<TMainWindow> window_;
};

TEST_F(MainWindowFileTest, DroppedFileOpensTheChooserWithTheFileFilledIn) {
  QWidget* main = window_->Widget();
  QMimeData text;
  text.setText(QStringLiteral("no file at all"));
  QDragEnterEvent enterWithText(QPoint(300, 200), Qt::CopyAction, &text, Qt::LeftButton,
                                Qt::NoModifier);
  QApplication::sendEvent(main, &enterWithText);
  EXPECT_FALSE(enterWithText.isAccepted()) << "only files are taken";

  // The events keep a pointer to the data, so files has to live until the drop has been handled.
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(QString::fromStdString(Letter())),
                 QUrl(QStringLiteral("https://example.org/remote.txt"))});
  QDragEnterEvent enter(QPoint(300, 200), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(main, &enter);
  EXPECT_TRUE(enter.isAccepted());
  RunSteps(
      [&] {
        QDropEvent drop(QPointF(300, 200), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(main, &drop);
        EXPECT_TRUE(drop.isAccepted());
        EXPECT_TRUE(opened.empty()) << "the dialog opens after the drop is complete";
        // The drop just puts the opening off; this round of events runs it, dialogs and all.
        QApplication::processEvents();
      },
      ReadSignedFileField());
  EXPECT_EQ(opened, (std::vector<int>{300, 400, 300})) << "one file, the remote one left out";
  EXPECT_EQ(field, Letter());
  EXPECT_EQ(dos::getcurdir(), Path("post box")) << "the file's directory, as after Browse";
}

TEST_F(MainWindowFileTest, FileHandedOverWhileAJobRunsOpensWhenItEnds) {
  win::SetJobRunning(true);
  RunSteps(
      [&] {
        window_->OpenFile(Letter());
        // A dialog opened too early would show up in this round of events.
        QApplication::processEvents();
        EXPECT_TRUE(opened.empty()) << "no dialog while the job runs";
        win::SetJobRunning(false);
        QElapsedTimer clock;
        clock.start();
        // Ends when all three steps have run, or on the first check after 20 seconds.
        while (opened.size() < 3 && clock.elapsed() < 20000)
          QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
      },
      ReadSignedFileField());
  EXPECT_EQ(opened, (std::vector<int>{300, 400, 300}));
  EXPECT_EQ(field, Letter());
}

struct KindCase {
  const char* name;
  const char* file;
  bool pgps;  // one of PGP's files, which Decrypt opens
};

class FileKindTest : public MainWindowFileTest, public testing::WithParamInterface<KindCase> {};

// PGP's files open Decrypt, every other file the chooser.
TEST_P(FileKindTest, OpensTheDialogThatFitsWithTheFileFilledIn) {
  // Every file gets the same armoured text, so the name alone makes the difference: notes.pgp.txt
  // holds the same first line as the others and still opens the chooser.
  const std::string path = Path("post box/") + GetParam().file;
  WriteFile(path, "-----BEGIN PGP MESSAGE-----\n");
  const bool decrypts = GetParam().pgps;
  std::vector<DialogStep> steps = ReadSignedFileField();
  if (decrypts) {
    // Decrypt, 800, is the one dialog expected here; it too has its file field as 124.
    steps = {[this](PVDialog& d) {
      opened.push_back(d.ResourceId());
      field = TextOf(d, 124);
      Click(d, IDCANCEL);
    }};
  }
  RunSteps([&] { window_->OpenFile(path); }, steps);
  const std::vector<int> expected =
      decrypts ? std::vector<int>{800} : std::vector<int>{300, 400, 300};
  EXPECT_EQ(opened, expected);
  EXPECT_EQ(field, path);
}

INSTANTIATE_TEST_SUITE_P(Files, FileKindTest,
                         testing::Values(KindCase{"Encrypted", "letter.txt.pgp", true},
                                         KindCase{"ArmouredUpperCase", "LETTER.ASC", true},
                                         KindCase{"Signature", "letter \xc3\xbc.sig", true},
                                         KindCase{"PgpInsideTheName", "notes.pgp.txt", false},
                                         KindCase{"NoEnding", "README", false}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(MainWindowFileTest, MissingFileIsReportedAndOpensNothing) {
  // Called without RunSteps, as no dialog is to come; the message is caught in messages, its owner
  // being the main window.
  window_->OpenFile(Path("gone.txt"));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "There is no file \"" + Path("gone.txt") + "\".");
  EXPECT_EQ(messages[0].owner, window_->HWindow);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
