// The clipboard-style dialog 2700 and its editor windows, driven offscreen by
// control ID. Encrypt and Decrypt run the real batch through the real
// command processor; a probe standing in for pgp records the directory it
// ran in and its arguments, and writes "probe: " and its input as the
// result. DebugStatus 1 keeps "tavrin3.bat" for comparison until the
// dialog closes.
#include "app/velk30.h"
#include "editors.h"
#include "fileops/dialog_1.h"
#include "harness.h"
#include "platform/dos/dos.h"
#include "platform/wndclass/wndclass.h"
#include "runner/myfuncs.h"
#include "settings/settings.h"
#include "testsupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;
using testsupport::ReadFile;

// pgpkeys.tab as pgp -kv writes it: rows "", "ring:", "bits/keyID User ID",
// Alice, Bob, "matching found.".
const std::string kListing =
    "\r\nKey ring: '/x/pubring.kbx'\r\nType bits/keyID    Date       User ID\r\n"
    "pub  2048/1A2B3C4D 2024/01/01 Alice <alice@example.org>\r\n"
    "pub  2048/5E6F7A8B 2024/01/02 Bob <bob@example.org>\r\n"
    "2 matching keys found.\r\n";
constexpr int kAliceRow = 3, kBobRow = 4;

constexpr int kClearSign = 103, kEncrypt = 104, kSignAndEncrypt = 105;
constexpr int kRecoverName = 135, kEyesOnly = 136, kDetached = 137;
constexpr int kGetNames = 130, kEncryptButton = 134, kDecryptButton = 138;
constexpr int kEveryButton[] = {kGetNames, kEncryptButton, kDecryptButton, IDCANCEL};

const std::string kMail = "Dear Bob,\nthe keys are under the mat.\n";

// A pgp run: the directory it ran in and its arguments.
using PgpRun = testsupport::ProbeRun;

Words WordsOf(const std::string& line) {
  Words words;
  std::stringstream split(line);
  for (std::string word; split >> word;) words.push_back(word);
  return words;
}

unsigned ModeOf(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// What a user does: pastes a text from the clipboard into the editor on
// "tavring1.txt", which saves it.
void PasteIntoTheTextEditor(const std::string& text) {
  editors::PasteAndSave(editors::OnlyOn(kClipboardText), text);
}

// ---- The fixture ----------------------------------------------------------------

// Names with a blank and a non-ASCII letter, as users' folders have.
class ClipboardDialog : public harness::DialogTest {
 protected:
  ClipboardDialog() : DialogTest("velk30 clipb\u00f8ard-XXXXXX", "h\u00f4me dir", "pgp dir") {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DialogTest::SetUp());
    runtime_ = root_ / "r\u00fcn time";
    fs::create_directories(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
    SetEnvironment("XDG_RUNTIME_DIR", runtime_.c_str());
    WriteListing(kListing);
  }

  void TearDown() override {
    editors::CloseAll();
    DialogTest::TearDown();
    for (const auto& [name, value] : savedEnvironment_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

  // Sets (or, given null, unsets) a variable for this test only.
  void SetEnvironment(const std::string& name, const char* value) {
    if (!savedEnvironment_.count(name)) {
      const char* old = std::getenv(name.c_str());
      savedEnvironment_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name.c_str(), value, 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }

  // The Clipboard button's work, with `use` run in dialog 2700; the
  // scratch folder it had is recorded.
  void RunDialog(std::function<void(HWND)> use) {
    harness::WhenShown(2700, [this, use = std::move(use)](HWND view) {
      folder_ = ClipboardScratchFolder();
      use(view);
    });
    RunClipboardStyleDialog(nullptr);
    EXPECT_TRUE(harness::AllStepsRan());
  }

  // GetNames, row `row` chosen, the picker ended with `end`.
  static void GetNames(HWND view, int row, int end = IDOK) {
    harness::WhenShown(2100, [row, end](HWND picker) {
      harness::ChooseRow(picker, 101, row);
      harness::Click(picker, end);
    });
    harness::Click(view, kGetNames);
  }

  std::string Batch() const { return ReadFile(folder_ / kBatchFile); }

  std::string ExpectedBatch(const std::string& pgpLine) const {
    return " @ECHO OFF\r\n SET PGPPATH=" + pgpDir_.string() + "\r\n SET PATH=%PATH%;" +
           pgpDir_.string() + "\r\n PGP.EXE" + pgpLine + "\r\n PAUSE \r\n del tavrin$$.tmp ";
  }

  // A pgp run in the scratch folder with the words of `pgpLine`.
  PgpRun RunInScratch(const std::string& pgpLine) const {
    return {folder_.string(), WordsOf(pgpLine)};
  }

  std::vector<PgpRun> PgpRuns() const { return testsupport::ReadProbeLog(probeLog_); }

  fs::path runtime_, folder_;

 private:
  std::map<std::string, std::optional<std::string>> savedEnvironment_;
};

// ---- The switch strings and the PGP lines -----------------------------------------

struct JobCase {
  const char* name;
  int button;              // Encrypt or Decrypt
  std::vector<int> boxes;  // radio buttons and check boxes clicked first
  bool pickAlice;          // GetNames on Alice's row first
  int16_t wipe, armor, armorVersion, keepBinary, verbose, showpass, versionByte;
  std::string switchString;
  std::string pgpLine;  // what follows "PGP.EXE"
};

void PrintTo(const JobCase& c, std::ostream* out) { *out << c.name; }

class Job : public ClipboardDialog, public testing::WithParamInterface<JobCase> {};

TEST_P(Job, WritesItsLineAndRunsPgpWhereTheScratchFilesAre) {
  const JobCase& c = GetParam();
  Wipe = c.wipe;
  Armor = c.armor;
  armor_version = c.armorVersion;
  KeepBinary = c.keepBinary;
  verbose = c.verbose;
  showpass = c.showpass;
  version_byte = c.versionByte;
  std::string batch, result;
  RunDialog([&](HWND view) {
    PasteIntoTheTextEditor(kMail);
    if (c.pickAlice) GetNames(view, kAliceRow);
    for (int id : c.boxes) harness::Click(view, id);
    harness::Click(view, c.button);
    batch = Batch();
    const std::vector<QWidget*> results = editors::On(kClipboardResult);
    ASSERT_EQ(results.size(), 1u);
    result = editors::TextIn(results.front());
    harness::Click(view, IDCANCEL);
  });
  EXPECT_EQ(TheArgs, c.switchString);
  EXPECT_EQ(batch, ExpectedBatch(c.pgpLine));
  EXPECT_EQ(PgpRuns(), std::vector<PgpRun>{RunInScratch(c.pgpLine)});
  EXPECT_EQ(result, "probe: " + kMail);
  EXPECT_EQ(Decrypt, 0);
  EXPECT_EQ(dos::getcurdir(), home_.string());
  EXPECT_TRUE(messages_.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Choices, Job,
    testing::Values(
        JobCase{"EncryptForEyesOnlyForThePickedKey",
                kEncryptButton,
                {kEncrypt, kEyesOnly},
                true,
                0,
                0,
                0,
                0,
                0,
                0,
                0,
                " -eam ",
                " -eam tavring1.txt 0x1A2B3C4D -o tavring1.asc"},
        JobCase{"ClearSignWithWipeAndArmorVersion",
                kEncryptButton,
                {kClearSign},
                false,
                1,
                1,
                3,
                0,
                0,
                0,
                0,
                " -staw +clearsig=on ",
                " -staw +clearsig=on +armor_version=2.6.2 tavring1.txt  -o tavring1.asc"},
        JobCase{"ClearSignAddsNeitherEyesOnlyNorDetached",
                kEncryptButton,
                {kClearSign, kEyesOnly, kDetached},
                false,
                1,
                0,
                0,
                0,
                0,
                0,
                0,
                " -staw +clearsig=on ",
                " -staw +clearsig=on tavring1.txt  -o tavring1.asc"},
        JobCase{"SignAndEncryptWithEveryLetter",
                kEncryptButton,
                {kSignAndEncrypt, kEyesOnly, kDetached},
                true,
                1,
                0,
                0,
                0,
                0,
                0,
                0,
                " -esambw ",
                " -esambw tavring1.txt 0x1A2B3C4D -o tavring1.asc"},
        JobCase{"ArmorOffDropsTheArmorVersion",
                kEncryptButton,
                {kEncrypt},
                false,
                0,
                0,
                3,
                0,
                0,
                0,
                0,
                " -ea ",
                " -ea tavring1.txt  -o tavring1.asc"},
        JobCase{"RunnerParametersInOrder",
                kEncryptButton,
                {kEncrypt},
                false,
                0,
                1,
                1,
                1,
                1,
                1,
                2,
                " -ea ",
                " -ea +keepbinary=on +verbose=2 +showpass=on +armor_version=2.3a +version_byte=3 "
                "tavring1.txt  -o tavring1.asc"},
        JobCase{"DecryptRecoveringTheFileName",
                kDecryptButton,
                {kRecoverName},
                false,
                0,
                0,
                0,
                0,
                0,
                0,
                0,
                " -p ",
                " -p tavring1.txt  -o tavring1.asc"},
        JobCase{"DecryptPlain",
                kDecryptButton,
                {},
                false,
                0,
                0,
                0,
                0,
                0,
                0,
                0,
                " ",
                " tavring1.txt  -o tavring1.asc"},
        JobCase{"DecryptTakesNeitherTheEncryptionChoicesNorThePick",
                kDecryptButton,
                {kSignAndEncrypt, kEyesOnly},
                true,
                1,
                1,
                2,
                0,
                0,
                0,
                0,
                " ",
                " +armor_version=2.6.1 tavring1.txt  -o tavring1.asc"}),
    [](const testing::TestParamInfo<JobCase>& row) { return std::string(row.param.name); });

// ---- The user-ID argument ---------------------------------------------------------

// Whatever an earlier operation left in TheText1, each Encrypt starts from
// the key picked in this dialog, which GetNames's tooltip names; Decrypt
// replaces TheText1.
TEST_F(ClipboardDialog, EachJobComposesItsUserIdArgumentAfresh) {
  TheText1 = "0xDEADBE -o elsewhere.asc";
  std::vector<std::string> afterEach;
  std::string whose;
  std::size_t resultWindows = 0;
  RunDialog([&](HWND view) {
    PasteIntoTheTextEditor(kMail);
    harness::Click(view, kEncrypt);
    harness::Click(view, kEncryptButton);
    afterEach.push_back(TheText1);
    GetNames(view, kAliceRow);
    afterEach.push_back(TheText1);
    whose = FindControl(view, kGetNames)->toolTip().toStdString();
    for (int button : {kEncryptButton, kEncryptButton, kDecryptButton, kEncryptButton}) {
      harness::Click(view, button);
      afterEach.push_back(TheText1);
    }
    resultWindows = editors::On(kClipboardResult).size();
    harness::Click(view, IDCANCEL);
  });
  EXPECT_EQ(afterEach,
            (std::vector<std::string>{" -o tavring1.asc", "0x1A2B3C4D",
                                      "0x1A2B3C4D -o tavring1.asc", "0x1A2B3C4D -o tavring1.asc",
                                      " -o tavring1.asc", "0x1A2B3C4D -o tavring1.asc"}));
  const PgpRun forAlice = RunInScratch(" -ea tavring1.txt 0x1A2B3C4D -o tavring1.asc");
  EXPECT_EQ(PgpRuns(), (std::vector<PgpRun>{
                           RunInScratch(" -ea tavring1.txt -o tavring1.asc"), forAlice, forAlice,
                           RunInScratch(" tavring1.txt -o tavring1.asc"), forAlice}));
  // GetNames says whom Encrypt encrypts to.
  EXPECT_EQ(whose, "Alice <alice@example.org> (0x1A2B3C4D)");
  EXPECT_EQ(resultWindows, 1u) << "one result window, showing each job's result in turn";
}

// The dialog says whom Encrypt encrypts to: nobody picked at first (PGP
// then asks), the picked key after GetNames.
TEST_F(ClipboardDialog, ShowsWhomItEncryptsTo) {
  std::vector<std::string> shown;
  RunDialog([&](HWND view) {
    shown.push_back(harness::TextOf(view, 140));
    GetNames(view, kAliceRow);
    shown.push_back(harness::TextOf(view, 140));
    harness::Click(view, IDCANCEL);
  });
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "Encrypts to: no key picked yet; PGP asks for the user ID (or use GetNames)",
                       "Encrypts to: Alice <alice@example.org> (0x1A2B3C4D)"}));
}

TEST_F(ClipboardDialog, PickerCancelChangesNothing) {
  std::string afterCancel;
  RunDialog([&](HWND view) {
    GetNames(view, kAliceRow);
    GetNames(view, kBobRow, IDCANCEL);
    afterCancel = TheText1;
    harness::Click(view, kEncrypt);
    harness::Click(view, kEncryptButton);
    harness::Click(view, IDCANCEL);
  });
  EXPECT_EQ(afterCancel, "0x1A2B3C4D");
  EXPECT_EQ(PgpRuns(),
            std::vector<PgpRun>{RunInScratch(" -ea tavring1.txt 0x1A2B3C4D -o tavring1.asc")});
}

// Ok in a picker with nothing chosen (here: the listing has become empty)
// leaves the bare "0x" in TheText1, which Encrypt does not hand to PGP as a
// user ID; the user is told, and a key picked before stays picked.
TEST_F(ClipboardDialog, PickWithoutKeyIdIsNotTaken) {
  struct Case {
    const char* name;
    bool pickAliceFirst;
    std::string message;
    std::string pgpLine;
  };
  for (const Case& c :
       {Case{"NothingPickedBefore", false,
             "The line you chose holds no key ID, so no key was picked.",
             " -ea tavring1.txt -o tavring1.asc"},
        Case{"AlicePickedBefore", true,
             "The line you chose holds no key ID, so no key was picked. Encrypt still uses "
             "0x1A2B3C4D.",
             " -ea tavring1.txt 0x1A2B3C4D -o tavring1.asc"}}) {
    SCOPED_TRACE(c.name);
    fs::remove(probeLog_);
    messages_.clear();
    harness::WriteListing((home_ / kListingFile).string(), kListing);
    std::string afterPick;
    HWND dialog = nullptr;
    RunDialog([&](HWND view) {
      dialog = view;
      if (c.pickAliceFirst) GetNames(view, kAliceRow);
      // A listing of no key at all.
      harness::WriteListing((home_ / kListingFile).string(), "\r\nKey ring: '/x/pubring.kbx'\r\n");
      harness::WhenShown(2100, [](HWND picker) { harness::Click(picker, IDOK); });
      harness::Click(view, kGetNames);
      afterPick = TheText1;
      harness::Click(view, kEncrypt);
      harness::Click(view, kEncryptButton);
      harness::Click(view, IDCANCEL);
    });
    EXPECT_EQ(afterPick, "0x");
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, c.message);
    EXPECT_EQ(messages_[0].caption, "GetNames");
    EXPECT_EQ(messages_[0].owner, dialog);
    EXPECT_EQ(PgpRuns(), std::vector<PgpRun>{RunInScratch(c.pgpLine)});
    editors::CloseAll();
  }
}

// ---- What runs nothing ------------------------------------------------------------

TEST_F(ClipboardDialog, EncryptWithNoKindChosenSaysSoAndRunsNothing) {
  TheArgs = " -kv ";
  HWND dialog = nullptr;
  std::vector<std::string> folderDuring;
  std::size_t resultWindows = 0;
  RunDialog([&](HWND view) {
    dialog = view;
    PasteIntoTheTextEditor(kMail);
    harness::Click(view, kEyesOnly);
    harness::Click(view, kEncryptButton);
    resultWindows = editors::On(kClipboardResult).size();
    for (const auto& entry : fs::directory_iterator(folder_))
      folderDuring.push_back(entry.path().filename());
    harness::Click(view, IDCANCEL);
  });
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].text, "Choose what to do first: -sta clearsig, -ea or -esa.");
  EXPECT_EQ(messages_[0].caption, "Encrypt");
  EXPECT_EQ(messages_[0].owner, dialog);
  EXPECT_EQ(TheArgs, " -kv ");
  EXPECT_EQ(folderDuring, std::vector<std::string>{kClipboardText});
  EXPECT_EQ(resultWindows, 0u);
  EXPECT_TRUE(PgpRuns().empty());
}

// Other notification codes than a click do nothing; while the job runs,
// every button of the dialog is refused: one job at a time, and no dialog
// closed under its running handler.
TEST_F(ClipboardDialog, OnlyClicksCountAndNothingRunsBesideAJob) {
  bool running = false;
  int shownDuringTheJob = 0, shownAfterTheJob = 0;
  RunDialog([&](HWND view) {
    PVDialog* dialog = PVDialogOf(VWGETVIEW(view));
    harness::Click(view, kEncrypt);
    for (int id : kEveryButton) dialog->Command(id, BN_DOUBLECLICKED);
    EXPECT_EQ(harness::ActiveResource(), 2700);
    EXPECT_TRUE(PgpRuns().empty());

    QTimer::singleShot(0, [&, view] {
      running = win::IsJobRunning();
      for (int id : kEveryButton) harness::Click(view, id);
      shownDuringTheJob = harness::ActiveResource();
    });
    harness::Click(view, kEncryptButton);
    shownAfterTheJob = harness::ActiveResource();
    harness::Click(view, IDCANCEL);
  });
  EXPECT_TRUE(running);
  EXPECT_EQ(shownDuringTheJob, 2700);
  EXPECT_EQ(shownAfterTheJob, 2700);
  EXPECT_EQ(PgpRuns(), std::vector<PgpRun>{RunInScratch(" -ea tavring1.txt -o tavring1.asc")});
}

// ---- The scratch files ------------------------------------------------------------

TEST_F(ClipboardDialog, ScratchFilesAreOwnerOnlyAndOverwrittenAndGoneAfterCancel) {
  std::string secret;
  for (int line = 0; line < 2000; ++line)
    secret += "line " + std::to_string(line) + " of the plaintext\n";
  unsigned folderMode = 0, modeAtStart = 0, modeAfterSave = 0;
  std::uintmax_t sizeAtStart = 1;
  std::string editorAtStart = "?";
  RunDialog([&](HWND view) {
    EXPECT_EQ(hThisBox, view);
    folderMode = ModeOf(folder_);
    modeAtStart = ModeOf(folder_ / kClipboardText);
    sizeAtStart = fs::file_size(folder_ / kClipboardText);
    if (QWidget* editor = editors::OnlyOn(kClipboardText)) editorAtStart = editors::TextIn(editor);
    PasteIntoTheTextEditor(secret);
    modeAfterSave = ModeOf(folder_ / kClipboardText);
    harness::Click(view, kEncrypt);
    harness::Click(view, kEncryptButton);
    // Second names for the two files, to look at their blocks once the
    // names in the folder are gone.
    fs::create_hard_link(folder_ / kClipboardText, root_ / "text seen");
    fs::create_hard_link(folder_ / kClipboardResult, root_ / "result seen");
    harness::Click(view, IDCANCEL);
  });
  EXPECT_EQ(folder_.parent_path(), runtime_);
  EXPECT_EQ(folderMode, 0700u);
  EXPECT_EQ(modeAtStart, 0600u);
  EXPECT_EQ(sizeAtStart, 0u);
  EXPECT_EQ(editorAtStart, "");
  EXPECT_EQ(modeAfterSave, 0600u);

  EXPECT_FALSE(fs::exists(folder_));
  EXPECT_TRUE(fs::is_empty(runtime_)) << "the batch kept by DebugStatus went with the folder";
  EXPECT_EQ(ClipboardScratchFolder(), "");
  EXPECT_EQ(ReadFile(root_ / "text seen"), std::string(secret.size(), '\0'));
  EXPECT_EQ(ReadFile(root_ / "result seen"), std::string(secret.size() + 7, '\0'));
  EXPECT_EQ(dos::getcurdir(), home_.string());
}

// An editor left open after the dialog closed does not write its
// plaintext back into the removed scratch file.
TEST_F(ClipboardDialog, EditorLeftOpenDoesNotRecreateTheScratchFile) {
  QWidget* editor = nullptr;
  RunDialog([&](HWND view) {
    editor = editors::OnlyOn(kClipboardText);
    PasteIntoTheTextEditor(kMail);
    harness::Click(view, IDCANCEL);
  });
  ASSERT_EQ(editors::On(kClipboardText), std::vector<QWidget*>{editor});
  editors::TextArea(editor)->appendPlainText(QStringLiteral("a second thought"));
  editors::Trigger(editor, "&Save");
  EXPECT_FALSE(fs::exists(folder_));
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].text, "The file " + (folder_ / kClipboardText).string() +
                                   " has been removed since it was opened, so Save does not "
                                   "create it again. Use Save As to keep the text in a file of "
                                   "your choice.");
  EXPECT_EQ(messages_[0].owner, reinterpret_cast<HWND>(editor));
}

// A save that fails on the disk (here its write step, as on a full disk)
// says why and leaves the file as it was, the text still in the editor.
TEST_F(ClipboardDialog, FailedSaveSaysWhyAndKeepsTheOldFile) {
  std::string onDisk = "?", inEditor;
  RunDialog([&](HWND view) {
    PasteIntoTheTextEditor(kMail);
    QWidget* editor = editors::OnlyOn(kClipboardText);
    messages_.clear();
    editors::TextArea(editor)->appendPlainText(QStringLiteral("a second thought"));
    dos::FailWriteStepForTesting(dos::WriteStep::Write, ENOSPC);
    editors::Trigger(editor, "&Save");
    dos::FailWriteStepForTesting(dos::WriteStep::Write, 0);
    onDisk = ReadFile(folder_ / kClipboardText);
    inEditor = editors::TextIn(editor);
    harness::Click(view, IDCANCEL);
  });
  EXPECT_EQ(onDisk, kMail);
  EXPECT_EQ(inEditor, std::string(kMail) + "\na second thought");
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].text, "The text could not be saved (cannot write " +
                                   (folder_ / kClipboardText).string() +
                                   ": No space left on device). It is still here; save it again "
                                   "or use Save As.");
}

TEST_F(ClipboardDialog, ScratchFolderIsMadeElsewhereWhenTheRuntimeDirectoryIsNotPrivate) {
  const fs::path temp = root_ / "t\u00e9mp dir";
  fs::create_directories(temp);
  SetEnvironment("TMPDIR", temp.c_str());
  struct Case {
    const char* name;
    const char* runtime;
    fs::perms runtimePerms;
  };
  for (const Case& c : {Case{"Unset", nullptr, fs::perms::owner_all},
                        Case{"OpenToOthers", runtime_.c_str(),
                             fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec},
                        Case{"Relative", "r\u00fcn time", fs::perms::owner_all}}) {
    SCOPED_TRACE(c.name);
    fs::permissions(runtime_, c.runtimePerms, fs::perm_options::replace);
    SetEnvironment("XDG_RUNTIME_DIR", c.runtime);
    RunDialog([](HWND view) { harness::Click(view, IDCANCEL); });
    EXPECT_EQ(folder_.parent_path(), temp);
    EXPECT_TRUE(fs::is_empty(temp));
    EXPECT_TRUE(fs::is_empty(runtime_));
    editors::CloseAll();
  }
}

TEST_F(ClipboardDialog, ScratchFolderThatCannotBeMadeIsReportedAndNothingOpens) {
  SetEnvironment("XDG_RUNTIME_DIR", nullptr);
  SetEnvironment("TMPDIR", (root_ / "missing").c_str());
  RunClipboardStyleDialog(nullptr);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].text, "The folder for the scratch files could not be made in " +
                                   (root_ / "missing").string() + ": No such file or directory.");
  EXPECT_EQ(messages_[0].caption, "Tavrin(tm) 3.1 - Clipboard Style En/Decryption");
  EXPECT_TRUE(editors::On(kClipboardText).empty());
  EXPECT_EQ(ClipboardScratchFolder(), "");
}

// ---- The editors and the system clipboard -----------------------------------------

TEST_F(ClipboardDialog, EditorsPasteFromAndCopyToTheClipboard) {
  std::string savedText, resultCopied, emptyPasteFile;
  std::vector<win::MessageBoxCall> emptyPasteMessages;
  RunDialog([&](HWND view) {
    QWidget* editor = editors::OnlyOn(kClipboardText);
    ASSERT_NE(editor, nullptr);
    // Nothing to paste: the user is told, the file stays as it was.
    QApplication::clipboard()->clear();
    editors::Trigger(editor, editors::kPasteAndSave);
    emptyPasteMessages = messages_;
    emptyPasteFile = ReadFile(folder_ / kClipboardText);
    // A mail's text with its CR LF line ends replaces what the editor held.
    editors::TextArea(editor)->setPlainText(QStringLiteral("typed before"));
    QApplication::clipboard()->setText(QStringLiteral("Dear Bob,\r\nhello\r\n"));
    editors::Trigger(editor, editors::kPasteAndSave);
    savedText = ReadFile(folder_ / kClipboardText);

    harness::Click(view, kEncrypt);
    harness::Click(view, kEncryptButton);
    QApplication::clipboard()->setText(QStringLiteral("something else"));
    editors::Trigger(editors::On(kClipboardResult).at(0), editors::kCopyAll);
    resultCopied = QApplication::clipboard()->text().toStdString();
    harness::Click(view, IDCANCEL);
  });
  ASSERT_EQ(emptyPasteMessages.size(), 1u);
  EXPECT_EQ(emptyPasteMessages[0].text, "The clipboard holds no text.");
  EXPECT_EQ(emptyPasteFile, "");
  EXPECT_EQ(savedText, "Dear Bob,\nhello\n");
  EXPECT_EQ(resultCopied, "probe: Dear Bob,\nhello\n");
}

// A job that writes no result (here: no text to read) shows an empty
// result window, not the previous job's result, whose file is overwritten and
// removed before the job; and an empty text is not copied over the
// clipboard.
TEST_F(ClipboardDialog, AJobWithoutResultShowsNoEarlierOne) {
  std::string newResult = "?", clipboard;
  RunDialog([&](HWND view) {
    PasteIntoTheTextEditor(kMail);
    harness::Click(view, kDecryptButton);
    fs::create_hard_link(folder_ / kClipboardResult, root_ / "earlier result");
    fs::remove(folder_ / kClipboardText);
    harness::Click(view, kEncrypt);
    harness::Click(view, kEncryptButton);
    // The window that showed the earlier result shows this job's.
    for (QWidget* editor : editors::On(kClipboardResult)) {
      newResult = editors::TextIn(editor);
      QApplication::clipboard()->setText(QStringLiteral("kept"));
      editors::Trigger(editor, editors::kCopyAll);
      clipboard = QApplication::clipboard()->text().toStdString();
    }
    harness::Click(view, IDCANCEL);
  });
  EXPECT_EQ(newResult, "");
  EXPECT_EQ(clipboard, "kept");
  EXPECT_EQ(ReadFile(root_ / "earlier result"), std::string(7 + kMail.size(), '\0'));
  EXPECT_EQ(PgpRuns().size(), 2u);
}

// ---- From the toolbar -------------------------------------------------------------

HWND TopToolbar(TWindow& window) {
  for (QWidget* child : window.Widget()->findChildren<QWidget*>()) {
    const PVDialog* view = PVDialogOf(VWGETVIEW(reinterpret_cast<HWND>(child)));
    if (view && view->ResourceId() == 100) return view->HWindow;
  }
  return nullptr;
}

// The editors belong to the main window but stay live beside the dialog,
// which blocks only the window it was opened from: keys typed into the
// editor reach it, keys typed into the main window do not.
TEST_F(ClipboardDialog, ToolbarButtonOpensTheDialogBesideALiveEditor) {
  auto window = std::make_unique<TMainWindow>(nullptr, kAppName);
  ASSERT_TRUE(window->Create());
  window->Show(SW_SHOWNORMAL);
  window->Widget()->setGeometry(0, 0, 1000, 720);
  const HWND toolbar = TopToolbar(*window);
  ASSERT_NE(toolbar, nullptr);
  // A text field of the main window, to see whether keys reach it.
  auto* mainWindowField = new QLineEdit(window->Widget());
  mainWindowField->show();
  std::string typed, typedIntoTheMainWindow = "?";
  harness::WhenShown(2700, [&](HWND view) {
    QWidget* editor = editors::OnlyOn(kClipboardText);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->parentWidget(), nullptr) << "a window of its own";
    EXPECT_FALSE(
        reinterpret_cast<QWidget*>(view)->frameGeometry().intersects(editor->frameGeometry()))
        << "the dialog opens beside the editor";
    editors::TextArea(editor)->setFocus();
    for (char key : std::string("hi there")) QTest::keyClick(editor->windowHandle(), key);
    typed = editors::TextIn(editor);
    mainWindowField->setFocus();
    QTest::keyClick(window->Widget()->windowHandle(), 'x');
    typedIntoTheMainWindow = mainWindowField->text().toStdString();
    harness::Click(view, IDCANCEL);
  });
  harness::Click(toolbar, 120);
  EXPECT_TRUE(harness::AllStepsRan());
  EXPECT_EQ(hWmyhndl, window->HWindow);
  EXPECT_EQ(typed, "hi there");
  EXPECT_EQ(typedIntoTheMainWindow, "");
  ASSERT_EQ(editors::On(kClipboardText).size(), 1u) << "the editor outlives the dialog";

  window.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(editors::On(kClipboardText).empty()) << "closed with its owner";
}

}  // namespace
