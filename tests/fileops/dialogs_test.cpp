// The encryption chooser, the encryption, signing and decryption dialogs and
// their pickers, driven offscreen by control ID. Ok runs the real batch through the real command
// processor; a probe standing in for pgp records what the batch ran, and DebugStatus 1 keeps
// "tavrin3.bat" for comparison.
#include "fileops/decrypt3.h"
#include "fileops/dialog_e.h"
#include "fileops/dl_signe.h"
#include "fileops/dl_unsig.h"
#include "fileops/dlg_idea.h"
#include "fileops/plain_dl.h"
#include "harness.h"
#include "platform/commdlg/commdlg.h"
#include "platform/dos/dos.h"
#include "platform/wndclass/wndclass.h"
#include "runner/myfuncs.h"
#include "settings/settings.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// pgpkeys.tab as pgp -kv writes it: rows "", "ring:", "bits/keyID User ID",
// Alice, Bob, "matching found.".
const std::string kListing =
    "\r\nKey ring: '/x/pubring.kbx'\r\nType bits/keyID    Date       User ID\r\n"
    "pub  2048/1A2B3C4D 2024/01/01 Alice <alice@example.org>\r\n"
    "pub  2048/5E6F7A8B 2024/01/02 Bob <bob@example.org>\r\n"
    "2 matching keys found.\r\n";
constexpr int kAliceRow = 3, kBobRow = 4;

// Binary mode matters because the batch is compared byte for byte, "\r\n" included. A file that
// cannot be opened gives an empty string instead of an error, so a batch that was never written
// shows up as a failed comparison with its expected text.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Splits at runs of white space and knows nothing of quotes, so it suits expected lines without a
// quoted argument. " -c note.txt " gives "-c" and "note.txt"; the trailing blank, which the batch
// does hold, adds no empty word.
Words SplitWords(const std::string& line) {
  Words words;
  std::stringstream split(line);
  for (std::string word; split >> word;) words.push_back(word);
  return words;
}

// The file-operation dialog of `resource`, made as its opener makes it.
PVDialog* MakeFileOpDialog(int resource) {
  // The number picks the class and is also the resource ID handed to its constructor, so the two
  // must agree. The chooser, 300, has no entry and would give null; a further dialog needs a case
  // here before RunDialog or the parameterized suites can use it.
  switch (resource) {
    case 400: return new PVDL_SIGNEDE3Dlg(nullptr, 400);
    case 500: return new PVDL_UNSIGNED3Dlg(nullptr, 500);
    case 600: return new PVDLG_IDEA3Dlg(nullptr, 600);
    case 700: return new PVPLAIN_DLG3Dlg(nullptr, 700);
    case 800: return new PVDECRYPT3Dlg(nullptr, 800);
    default: return nullptr;
  }
}

// The option state a case starts from; what is not named is 0.
struct Options {
  // The test tables set these by designated initializers, which C++ accepts only in the order of
  // declaration. Moving a field therefore breaks the rows that name it together with a neighbour,
  // for example .eyesOnly, .detachSig, .keepFile, .sigIntact in the decryption rows.
  int16_t wipe = 0, textMode = 0, armor = 0, eyesOnly = 0, detachSig = 0, keepFile = 0,
          sigIntact = 0, keepBinary = 0, verbose = 0, showpass = 0, armorVersion = 0,
          versionByte = 0, lockout = 0;
};

// Writes all thirteen option globals, so a field the case left at 0 also overwrites what was
// there. Decrypt and DebugStatus are not options of a case; they keep the values ResetProgramState
// gave them.
void Apply(const Options& o) {
  Wipe = o.wipe;
  TextMode = o.textMode;
  Armor = o.armor;
  EyesOnly = o.eyesOnly;
  DetachSigF = o.detachSig;
  KeepFile = o.keepFile;
  SigIntact = o.sigIntact;
  KeepBinary = o.keepBinary;
  verbose = o.verbose;
  showpass = o.showpass;
  armor_version = o.armorVersion;
  version_byte = o.versionByte;
  lockout = o.lockout;
}

// Control IDs the file-operation dialogs share. Field 128 changes its meaning with the dialog:
// recipients in 400 and 500, the own user ID in 700, the output name in 800, and 600 does not have
// it. In the chooser, 300, ID 127 is not Browse but the button that opens dialog 400.
constexpr int kFileField = 124, kSecondField = 128, kBrowse = 127;

// Gives each test a scratch tree of its own with a home folder, a PGP folder and a program folder,
// and points the program's globals at it. A test then schedules steps for the dialogs it expects,
// runs the first dialog modally, and afterwards compares the batch file, the probe's log and the
// recorded message boxes.
class FileOpsDialogs : public testing::Test {
 protected:
  // The order matters: the paths must exist before files are written into them, the current
  // directory must be noted before it is changed, and ResetProgramState copies home_ and pgpDir_
  // into the globals, so it comes after both are set.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    root_ = dir_.path().toStdString();
    home_ = root_ / "home";
    pgpDir_ = root_ / "pgp";
    fs::create_directories(home_);
    fs::create_directories(pgpDir_);
    // The file the cases name, where their jobs run: PGP's directory, and
    // the current one for a decryption.
    for (const fs::path& dir : {home_, pgpDir_}) std::ofstream(dir / "note.txt") << "note";
    // The program's folder: the real command processor beside a probe that
    // stands in for pgp.
    const fs::path programs = root_ / "programs";
    // Only these two programs are put in the folder, and the probe is copied under the name "pgp",
    // which is how the PGP.EXE line of the batch comes to start it. A failed copy throws and so
    // fails the test at once.
    fs::create_directories(programs);
    fs::copy_file(fs::path(PROGRAM_FOLDER) / "dosbat", programs / "dosbat");
    fs::copy_file(PGP_PROBE, programs / "pgp");
    win::SetProgramFolder(programs.string());
    // The probe gets this path through the environment variable set next, which replaces the path
    // of the test before. It writes its arguments there and its working directories to a second
    // file with ".dirs" added to the name.
    probeLog_ = root_ / "probe.log";
    ::setenv("VELK30_PROBE_LOG", probeLog_.c_str(), 1);
    // Must be read before the chdir below. Otherwise TearDown would go back to the scratch home
    // folder, which is removed together with dir_.
    previousDir_ = dos::getcurdir();
    dos::chdir(home_.string());
    ResetProgramState();
    // Answers each message box with OK at once, so that none waits for a user who is not there,
    // and keeps the call for the test to check. The lambda holds this fixture's address, which is
    // why TearDown has to take the hook away again.
    win::SetMessageBoxHook([this](const win::MessageBoxCall& call) {
      messages_.push_back(call);
      return IDOK;
    });
  }

  // Undoes the process-wide settings, since the next test runs in the same process. Steps that a
  // failed case never reached must go too, because they hold references to that case's local
  // variables. The directory is left before dir_, destroyed after TearDown, removes it.
  void TearDown() override {
    win::SetMessageBoxHook(nullptr);
    win::SetProgramFolder("");
    harness::ClearSteps();
    dos::chdir(previousDir_);
  }

  // The option flags, texts and directories are globals, so without this the result of a test
  // would depend on the ones run before it.
  void ResetProgramState() {
    // Walks over pointers to the int16_t flags and zeroes each. A new option global has to be
    // added to this list as well as to Options and Apply, or its value leaks from one test into
    // the next.
    for (int16_t* flag :
         {&Armor, &Wipe, &TextMode, &KeepBinary, &verbose, &showpass, &DetachSigF, &EyesOnly,
          &KeepFile, &SigIntact, &armor_version, &version_byte, &lockout, &Decrypt})
      *flag = 0;
    // Set after the loop and not part of it, because it must be 1: Batch() and BatchIn() read the
    // batch file after the job has ended.
    DebugStatus = 1;
    home_dir = home_.string();
    PGP_dir = pgpDir_.string();
    // The tests of cancelled and refused dialogs expect TheArgs to be empty afterwards, which
    // proves something only if it was empty before the dialog opened.
    TheArgs.clear();
    TheText.clear();
    TheText1.clear();
    TheText2.clear();
    fluff1.clear();
    // Null here, so a handle found in it while a dialog is shown was put there by that dialog's
    // own set-up.
    hThisBox = nullptr;
  }

  // Runs dialog 400 on its own: `use` fills it and ends it.
  int RunSigned(std::function<void(HWND)> use) {
    // The step has to be registered first, because ExecDialog returns only when the dialog has
    // ended, and it is the step that ends it.
    harness::WhenShown(400, std::move(use));
    const int result = GetModule()->ExecDialog(new PVDL_SIGNEDE3Dlg(nullptr, 400));
    // Checks inside a step count for nothing if its dialog never opened. This turns a step that
    // was left over, such as one for a picker that did not appear, into a failure.
    EXPECT_TRUE(harness::AllStepsRan());
    return result;
  }

  // Fills dialog 400 and presses Ok.
  void RunSignedOk(const std::string& file, const std::string& recipients, const std::string& own) {
    // The lambda may capture the parameters by reference because RunSigned returns only after the
    // dialog is done. The texts are typed as given, without quotes or escapes. Field 103, the own
    // user ID, belongs to dialog 400; in dialog 700 that ID goes into field 128.
    EXPECT_EQ(RunSigned([&](HWND view) {
                harness::Type(view, 124, file);
                harness::Type(view, 128, recipients);
                harness::Type(view, 103, own);
                harness::Click(view, IDOK);
              }),
              IDOK);
  }

  // Runs dialog `resource` on its own: `use` fills it and ends it.
  int RunDialog(int resource, std::function<void(HWND)> use) {
    harness::WhenShown(resource, std::move(use));
    const int result = GetModule()->ExecDialog(MakeFileOpDialog(resource));
    EXPECT_TRUE(harness::AllStepsRan());
    return result;
  }

  // Fills the file field and, where the dialog has one, field 128, and
  // presses Ok.
  void RunDialogOk(int resource, const std::string& file, const std::string& second) {
    // Expects the dialog to end with IDOK, so it does not fit a case in which Ok is refused and
    // the dialog stays open; those cases call RunDialog and end the dialog themselves.
    EXPECT_EQ(RunDialog(resource,
                        [&](HWND view) {
                          harness::Type(view, kFileField, file);
                          // An empty text is not typed at all. Dialog 600 has no such field, and
                          // in the other dialogs the field is empty from the start, so the result
                          // is the same.
                          if (!second.empty()) harness::Type(view, kSecondField, second);
                          harness::Click(view, IDOK);
                        }),
              IDOK);
  }

  // Opens the picker from ListNames; `inPicker` chooses and ends it.
  static void ListNames(HWND view, std::function<void(HWND)> inPicker) {
    // Registered before the click, since the click opens the picker and comes back when it has
    // closed. A caller can therefore read field 128 on its next line. 2800 is the picker of dialog
    // 400; dialog 500 opens 2200, so its tests register their step themselves.
    harness::WhenShown(2800, std::move(inPicker));
    harness::Click(view, 126);
  }

  // Looks in PGP's directory, where the encryption and signing jobs make their batch. A decryption
  // makes it in the current directory, for which BatchIn takes the folder.
  std::string Batch() const { return ReadBytes(pgpDir_ / kBatchFile); }
  std::string BatchIn(const fs::path& dir) const { return ReadBytes(dir / kBatchFile); }

  // The whole batch, byte for byte, with pgpLine set directly after "PGP.EXE", so pgpLine has to
  // bring its own leading blank: " -es note.txt bob" gives " PGP.EXE -es note.txt bob". The last
  // line ends in a blank and has no line end. A percent sign in pgpLine is written as the batch
  // holds it, doubled.
  std::string ExpectedBatch(const std::string& pgpLine) const {
    return " @ECHO OFF\r\n SET PGPPATH=" + pgpDir_.string() + "\r\n SET PATH=%PATH%;" +
           pgpDir_.string() + "\r\n PGP.EXE" + pgpLine + "\r\n PAUSE \r\n del tavrin$$.tmp ";
  }

  // The argument vectors of every pgp run, in order.
  std::vector<Words> PgpRuns() const {
    // The log has one line for each run, with the arguments parted by the byte 0x1F. A blank
    // inside an argument therefore survives: "-u", 0x1F, "Ann Smith" comes back as two words, not
    // three. Without a log file the result is empty, which is how the tests see that pgp never
    // ran.
    std::vector<Words> runs;
    std::ifstream in(probeLog_);
    for (std::string line; std::getline(in, line);) {
      // A run without arguments leaves an empty line and still counts as one run with no words, so
      // it is not mistaken for no run.
      Words words;
      std::stringstream split(line);
      for (std::string word; std::getline(split, word, '\x1f');) words.push_back(word);
      runs.push_back(words);
    }
    return runs;
  }

  // The directories the pgp runs ran in, in order.
  std::vector<std::string> PgpRunDirectories() const {
    // Line n here belongs to run n of PgpRuns(). A case that deletes the log between two runs has
    // to delete this file too if it compares directories.
    std::vector<std::string> dirs;
    std::ifstream in(probeLog_.string() + ".dirs");
    for (std::string line; std::getline(in, line);) dirs.push_back(line);
    return dirs;
  }

  // The listing goes where home_dir points, not into PGP's directory. Browse can change the
  // current directory, and the picker is still expected to find the listing after that.
  void WriteListing(const std::string& bytes) const {
    harness::WriteListing((home_ / kListingFile).string(), bytes);
  }

  fs::path root_, home_, pgpDir_, probeLog_;
  // Grows over the whole test. Tests that loop over several cases clear it at the start of each
  // round, so that the count and messages_[0] belong to the current case.
  std::vector<win::MessageBoxCall> messages_;

 private:
  // A name with a blank and a non-ASCII letter, as users' folders have.
  QTemporaryDir dir_{QDir::tempPath() + QStringLiteral("/velk30 fil\u00e9s-XXXXXX")};
  std::string previousDir_;
};

// ---- The switch string and the runner parameters ---------------------------------

struct SwitchCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores and must
  // not occur twice in its suite. The rows below fill this struct by position with bare numbers;
  // changing the order of the fields would give those numbers another meaning without any compile
  // error.
  const char* name;
  int16_t wipe, textMode, armor, eyesOnly, detachSig;
  int16_t keepBinary, verbose, showpass, armorVersion, versionByte, lockout;
  std::string pgpLine;  // what follows "PGP.EXE" for file note.txt and recipient bob
  // What the two globals must hold after Ok. They differ from the values at the start where
  // lockout is 1, which sets both to 0. An option merely left out of the command line keeps its
  // value.
  int16_t armorVersionAfter, versionByteAfter;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages.
// Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const SwitchCase& c, std::ostream* out) { *out << c.name; }

// FileOpsDialogs already derives from testing::Test, so the suite adds WithParamInterface, which
// brings GetParam alone. Deriving from TestWithParam would bring in a second testing::Test base.
class SwitchString : public FileOpsDialogs, public testing::WithParamInterface<SwitchCase> {};

TEST_P(SwitchString, ReachesTheBatchAndPgp) {
  const SwitchCase& c = GetParam();
  // These assignments follow SetUp, which has zeroed the flags. KeepFile and SigIntact are not
  // part of a SwitchCase and so stay 0 here.
  Wipe = c.wipe;
  TextMode = c.textMode;
  Armor = c.armor;
  EyesOnly = c.eyesOnly;
  DetachSigF = c.detachSig;
  KeepBinary = c.keepBinary;
  verbose = c.verbose;
  showpass = c.showpass;
  armor_version = c.armorVersion;
  version_byte = c.versionByte;
  lockout = c.lockout;

  RunSignedOk("note.txt", "bob", "");

  EXPECT_EQ(Batch(), ExpectedBatch(c.pgpLine));
  // Starts as one run with no words, which the loop fills. Splitting at blanks is enough, as no
  // row of this suite has a quoted argument. The batch shows what the dialog wrote, and the
  // probe's log shows what was left of it after the command processor had read it.
  std::vector<Words> expectedRuns{{}};
  std::stringstream words(c.pgpLine);
  for (std::string word; words >> word;) expectedRuns[0].push_back(word);
  EXPECT_EQ(PgpRuns(), expectedRuns);
  EXPECT_EQ(armor_version, c.armorVersionAfter);
  EXPECT_EQ(version_byte, c.versionByteAfter);
  // The job runs in PGP's directory, so the program has to change there and come back. This checks
  // that the current directory is home again once Ok has returned.
  EXPECT_EQ(dos::getcurdir(), home_.string());
}

// The letters follow "-es" in a fixed order: wipe w, text mode t, armour a, eyes only m, detached
// signature b, so all five give "-eswtamb". The option values are codes and not the text passed
// on: armour version 3 becomes 2.6.2 and 1 becomes 2.3a, version byte 2 becomes 3. In the last row
// the flags hold 2, which counts as off; armour is then off too, so armor_version=3 is not passed
// but keeps its value.
INSTANTIATE_TEST_SUITE_P(
    Options, SwitchString,
    testing::Values(
        SwitchCase{"AllLettersOff", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, " -es note.txt bob", 0, 0},
        SwitchCase{"AllLettersInTheirOrder", 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0,
                   " -eswtamb note.txt bob", 0, 0},
        SwitchCase{"TextAndArmorWithArmorVersion", 0, 1, 1, 0, 0, 0, 0, 0, 3, 0, 0,
                   " -esta +armor_version=2.6.2 note.txt bob", 3, 0},
        SwitchCase{"ArmorOffDropsArmorVersion", 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0,
                   " -es note.txt bob", 3, 0},
        SwitchCase{"VersionByte", 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0,
                   " -es +version_byte=3 note.txt bob", 0, 2},
        SwitchCase{"LockoutClearsTheEuropeanOptions", 0, 0, 1, 0, 0, 0, 0, 0, 3, 2, 1,
                   " -esa note.txt bob", 0, 0},
        SwitchCase{"RunnerParametersInOrder", 0, 0, 1, 0, 0, 1, 1, 1, 1, 1, 0,
                   " -esa +keepbinary=on +verbose=2 +showpass=on +armor_version=2.3a "
                   "+version_byte=2 note.txt bob",
                   1, 1},
        SwitchCase{"OnlyOneMeansOn", 2, 0, 2, 0, 0, 2, 0, 0, 3, 0, 0, " -es note.txt bob", 3, 0}),
    [](const testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

// ---- The user-ID argument ---------------------------------------------------------

struct UserIdCase {
  // A row states its result twice: pgpLine as the batch holds it, with quotes and doubled percent
  // signs, and pgpArguments as pgp receives it, without them. The two must be kept in step by
  // hand.
  const char* name;
  std::string recipients, own;
  std::string pgpLine;
  Words pgpArguments;
};

void PrintTo(const UserIdCase& c, std::ostream* out) { *out << c.name; }

class UserIdArgument : public FileOpsDialogs, public testing::WithParamInterface<UserIdCase> {};

// Comparing both forms shows that the quotes do their work: the batch can look right and still
// reach pgp as the wrong number of arguments.
TEST_P(UserIdArgument, ReachesTheBatchAndPgp) {
  const UserIdCase& c = GetParam();
  RunSignedOk("note.txt", c.recipients, c.own);
  EXPECT_EQ(Batch(), ExpectedBatch(c.pgpLine));
  EXPECT_EQ(PgpRuns(), std::vector<Words>{c.pgpArguments});
}

INSTANTIATE_TEST_SUITE_P(Fields, UserIdArgument,
                         testing::Values(UserIdCase{"TwoRecipients",
                                                    "bob carol",
                                                    "",
                                                    " -es note.txt bob carol",
                                                    {"-es", "note.txt", "bob", "carol"}},
                                         UserIdCase{"OwnUserIdOfTwoIsIgnored",
                                                    "bob",
                                                    "al",
                                                    " -es note.txt bob",
                                                    {"-es", "note.txt", "bob"}},
                                         UserIdCase{"OwnUserIdOfThreeSigns",
                                                    "bob",
                                                    "ali",
                                                    " -es note.txt bob -u ali",
                                                    {"-es", "note.txt", "bob", "-u", "ali"}},
                                         UserIdCase{"OwnUserIdWithABlankIsOneArgument",
                                                    "bob",
                                                    "Ann Smith",
                                                    " -es note.txt bob -u \"Ann Smith\"",
                                                    {"-es", "note.txt", "bob", "-u", "Ann Smith"}},
                                         UserIdCase{"OwnUserIdOfTwoLettersInThreeBytesIsIgnored",
                                                    "bob",
                                                    "J\u00f6",
                                                    " -es note.txt bob",
                                                    {"-es", "note.txt", "bob"}},
                                         UserIdCase{"NoRecipientWithOwnUserId",
                                                    "",
                                                    "alice",
                                                    " -es note.txt  -u alice",
                                                    {"-es", "note.txt", "-u", "alice"}},
                                         UserIdCase{"HostileRecipientIsOneArgument",
                                                    "0x&|>%^<",
                                                    "",
                                                    " -es note.txt \"0x&|>%%^<\"",
                                                    {"-es", "note.txt", "0x&|>%^<"}}),
                         [](const testing::TestParamInfo<UserIdCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(FileOpsDialogs, LongFileNameReachesPgpWhole) {
  // 150 + 1 + 150 + 4 = 305 bytes in all. Each part stays below the 255 bytes that Linux file
  // systems commonly allow for one name, so the file can really be made while the whole name is
  // longer than that.
  const std::string name = std::string(150, 'n') + "/" + std::string(150, 'n') + ".txt";
  // The name is relative, so folder and file are made below PGP's directory, where the job of
  // dialog 400 looks for them. Without the file Ok would refuse the name before anything ran.
  fs::create_directories(pgpDir_ / std::string(150, 'n'));
  std::ofstream(pgpDir_ / name) << "long";
  RunSignedOk(name, "bob", "");
  EXPECT_EQ(PgpRuns(), (std::vector<Words>{{"-es", name, "bob"}}));
}

// A file name is typed first, so Ok would have had something to work on. TheArgs staying empty
// shows that Cancel does not even put the arguments together.
TEST_F(FileOpsDialogs, CancelRunsNothing) {
  EXPECT_EQ(RunSigned([](HWND view) {
              harness::Type(view, 124, "note.txt");
              harness::Click(view, IDCANCEL);
            }),
            IDCANCEL);
  EXPECT_FALSE(fs::exists(pgpDir_ / kBatchFile));
  EXPECT_TRUE(PgpRuns().empty());
  EXPECT_EQ(TheArgs, "");
}

TEST_F(FileOpsDialogs, OkWithAnotherNotificationDoesNothing) {
  // Declared before the step, which captures it by reference, and assigned before ExecDialog shows
  // the dialog. The step needs the object itself to call Command with a notification other than a
  // click.
  PVDL_SIGNEDE3Dlg* dialog = nullptr;
  harness::WhenShown(400, [&](HWND view) {
    harness::Type(view, 124, "note.txt");
    dialog->Command(IDOK, BN_DOUBLECLICKED);
    dialog->Command(IDCANCEL, BN_DOUBLECLICKED);
    // Had one of the two commands been carried out, dialog 400 would no longer be the active one.
    // The IDCANCEL that ExecDialog returns then comes from the real click below.
    EXPECT_EQ(harness::ActiveResource(), 400);
    harness::Click(view, IDCANCEL);
  });
  dialog = new PVDL_SIGNEDE3Dlg(nullptr, 400);
  EXPECT_EQ(GetModule()->ExecDialog(dialog), IDCANCEL);
  EXPECT_TRUE(PgpRuns().empty());
}

// While the job runs the dialog stays live, but Ok, Cancel and Browse are
// refused: one job at a time, and no dialog closed under its running Ok.
TEST_F(FileOpsDialogs, CommandsDuringTheRunAreRefused) {
  bool running = false;
  std::string fieldDuringRun;
  commdlg::SetNextOpenFileName("other.txt");
  const int result = RunSigned([&](HWND view) {
    harness::Type(view, 124, "note.txt");
    harness::Type(view, 128, "bob");
    // A timer of 0 ms waits for the next turn of the event loop. The step goes straight on to
    // click Ok without such a turn, so the timer first fires while Ok waits for the job. Its
    // clicks are thus made in the middle of the run, and IsJobRunning proves it.
    QTimer::singleShot(0, [&, view] {
      running = win::IsJobRunning();
      harness::Click(view, 127);
      harness::Click(view, IDOK);
      harness::Click(view, IDCANCEL);
      fieldDuringRun = harness::TextOf(view, 124);
    });
    harness::Click(view, IDOK);
  });
  EXPECT_TRUE(running);
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(fieldDuringRun, "note.txt");
  // Ok was clicked twice, once by the step and once by the timer, yet there is one run.
  EXPECT_EQ(PgpRuns(), (std::vector<Words>{{"-es", "note.txt", "bob"}}));
  OPENFILENAME unused;  // the chooser's answer was not taken by the refused Browse
  // Asking for the answer here is the proof: if the refused Browse had opened the chooser,
  // "other.txt" would already have been used up.
  EXPECT_TRUE(GetOpenFileName(unused));
  EXPECT_EQ(unused.fileTitle, "other.txt");
}

// The comparison is made inside the step, while the dialog is open. The check of shown after it
// makes sure that the step ran and had a handle to compare.
TEST_F(FileOpsDialogs, SetupRecordsTheCurrentDialog) {
  HWND shown = nullptr;
  RunSigned([&](HWND view) {
    shown = view;
    EXPECT_EQ(hThisBox, view);
    harness::Click(view, IDCANCEL);
  });
  EXPECT_NE(shown, nullptr);
}

// ---- ListNames and the picker -----------------------------------------------------

TEST_F(FileOpsDialogs, ListNamesPutsTheKeyIdAndASecondPickReplaces) {
  WriteListing(kListing);
  std::vector<std::string> rows;
  // -2 can be neither a row nor the -1 that stands for no selection, so a value that was never
  // read is noticed.
  int firstSelection = -2;
  std::string afterFirst, afterSecond;
  RunSigned([&](HWND view) {
    // Text typed beforehand shows that a pick replaces the field. If picks were added to it, the
    // results would begin with "carol", and the second would hold both key IDs.
    harness::Type(view, 128, "carol");
    ListNames(view, [&](HWND picker) {
      rows = harness::RowsOf(picker, 101);
      // Read before ChooseRow, as it is the selection the picker makes by itself when it opens.
      firstSelection = static_cast<int>(SendDlgItemMessage(picker, 101, CB_GETCURSEL, 0, nullptr));
      harness::ChooseRow(picker, 101, kBobRow);
      harness::Click(picker, IDOK);
    });
    afterFirst = harness::TextOf(view, 128);
    ListNames(view, [&](HWND picker) {
      harness::ChooseRow(picker, 101, kAliceRow);
      harness::Click(picker, IDOK);
    });
    afterSecond = harness::TextOf(view, 128);
    harness::Click(view, IDCANCEL);
  });
  // The ring's path has one blank, in "velk30 filés": its second word is shown.
  const std::string ring = KeyringInUse();
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "", "ring: " + ring.substr(ring.find(' ') + 1) + "'", "bits/keyID User ID",
                      "2048/1A2B3C4D Alice <alice@example.org>",
                      "2048/5E6F7A8B Bob <bob@example.org>", "matching found."}));
  EXPECT_EQ(firstSelection, kAliceRow);  // no row begins with "3": the fourth row
  // The key ID is what follows the slash, with "0x" in front: "2048/5E6F7A8B" gives "0x5E6F7A8B".
  // TheText1 carries it from the picker to the dialog and holds the last pick afterwards.
  EXPECT_EQ(afterFirst, "0x5E6F7A8B");
  EXPECT_EQ(afterSecond, "0x1A2B3C4D");
  EXPECT_EQ(TheText1, "0x1A2B3C4D");
}

TEST_F(FileOpsDialogs, PickerCancelChangesNothing) {
  WriteListing(kListing);
  // A known value, so the test can tell that Cancel left TheText1 alone even though a row had been
  // chosen.
  TheText1 = "before";
  std::string field;
  RunSigned([&](HWND view) {
    harness::Type(view, 128, "carol");
    ListNames(view, [](HWND picker) {
      harness::ChooseRow(picker, 101, kBobRow);
      harness::Click(picker, IDCANCEL);
    });
    field = harness::TextOf(view, 128);
    harness::Click(view, IDCANCEL);
  });
  EXPECT_EQ(field, "carol");
  EXPECT_EQ(TheText1, "before");
}

TEST_F(FileOpsDialogs, PickWithoutKeyIdLeavesTheField) {
  struct Case {
    const char* name;
    std::string listing;
  };
  // Two ways to have no key ID: no listing file at all, and a row whose second word, "x", has no
  // slash. The listing of the round before is removed first, or the first case would depend on the
  // order of the cases.
  for (const Case& c : {Case{"NoListing", ""}, Case{"RowWithoutSlash", "pub x Alice\r\n"}}) {
    SCOPED_TRACE(c.name);
    fs::remove(home_ / kListingFile);
    if (!c.listing.empty()) WriteListing(c.listing);
    std::string field;
    RunSigned([&](HWND view) {
      harness::Type(view, 128, "carol");
      ListNames(view, [](HWND picker) { harness::Click(picker, IDOK); });
      field = harness::TextOf(view, 128);
      harness::Click(view, IDCANCEL);
    });
    EXPECT_EQ(field, "carol");
    // TheText1 does change: it ends as the bare prefix without digits. The dialog has to recognize
    // this and leave its field alone, since "0x" would otherwise be passed to pgp as a recipient.
    EXPECT_EQ(TheText1, "0x");
  }
}

// A picker over a listing of no key says, between the key table and the
// buttons, which key ring the listing was made from (here in a folder with
// a blank and a non-ASCII letter) and how to use another; over a listing of
// keys it says nothing of it.
TEST_F(FileOpsDialogs, PickerOverAListingOfNoKeyNamesItsKeyRing) {
  // The same head as kListing but no "pub" line. The file exists and can be read, so this is a
  // listing of no key and not a missing listing.
  const std::string noKeys =
      "\r\nKey ring: '/x/pubring.kbx'\r\nType bits/keyID    Date       User ID\r\n"
      "0 matching keys found.\r\n";
  const std::string told = "No keys are listed from the key ring '" + KeyringInUse() +
                           "'. To use another key ring, set PGPPath in Preferences to the "
                           "directory that holds it.";
  struct Case {
    const char* name;
    int dialog, picker;
    std::string listing, shown;
  };
  for (const Case& c : {Case{"SignedNoKeys", 400, 2800, noKeys, told},
                        Case{"UnsignedNoKeys", 500, 2200, noKeys, told},
                        Case{"SignedKeys", 400, 2800, kListing, ""}}) {
    SCOPED_TRACE(c.name);
    WriteListing(c.listing);
    // Three results can be told apart: this text if the picker never opened, an empty string if it
    // opened without the label, and the label's own text. The step empties the string as its first
    // act for that reason.
    std::string shown = "(no picker)";
    bool clear = false;
    RunDialog(c.dialog, [&](HWND view) {
      harness::WhenShown(c.picker, [&](HWND picker) {
        shown.clear();
        const QWidget* table = FindControl(picker, 101);
        const QWidget* ok = FindControl(picker, IDOK);
        ASSERT_TRUE(table && ok);
        // Searched for from the window, because the label lies beside the key table and not inside
        // it. It is found by its object name, so renaming it in the picker would make this test
        // see no message.
        if (const auto* label = table->window()->findChild<QLabel*>("NoKeysListed")) {
          shown = label->text().toStdString();
          // Whole, under the table, above the buttons, inside the window.
          clear = label->isVisibleTo(table->window()) &&
                  label->geometry().top() > table->geometry().bottom() &&
                  label->geometry().bottom() < ok->geometry().top() &&
                  label->heightForWidth(label->width()) <= label->height() &&
                  ok->geometry().bottom() < table->window()->height();
        }
        harness::Click(picker, IDCANCEL);
      });
      harness::Click(view, 126);
      harness::Click(view, IDCANCEL);
    });
    EXPECT_EQ(shown, c.shown);
    // Where a message is expected, the label must also pass the checks of its place and size. Over
    // a listing of keys there is no label, clear stays false, and the two sides agree again.
    EXPECT_EQ(clear, !c.shown.empty());
  }
}

TEST_F(FileOpsDialogs, TypedTextThatIsNoRowPicksNothing) {
  WriteListing(kListing);
  std::string field;
  RunSigned([&](HWND view) {
    harness::Type(view, 128, "carol");
    ListNames(view, [](HWND picker) {
      harness::Type(picker, 101, "nobody");
      // The typed text takes away the selection the picker opened with. Without that, Ok would
      // pick the row selected at the start although the entry field shows something else.
      EXPECT_EQ(SendDlgItemMessage(picker, 101, CB_GETCURSEL, 0, nullptr), -1);
      harness::Click(picker, IDOK);
    });
    field = harness::TextOf(view, 128);
    harness::Click(view, IDCANCEL);
  });
  EXPECT_EQ(field, "carol");
}

// Keys as the keyboard gives them: to the narrowed list while it is shown
// (a popup takes the keyboard), else to the key table's entry field.
void PressKeys(HWND picker, const QString& keys, Qt::Key last) {
  QWidget* table = FindControl(picker, 101);
  ASSERT_NE(table, nullptr);
  QWidget* field = table->focusProxy();
  ASSERT_NE(field, nullptr);
  // Looked up anew for each key. The first letter can bring up the narrowed list, and the letters
  // after it, as well as the final key, then have to go to that popup.
  const auto target = [field] {
    QWidget* popup = QApplication::activePopupWidget();
    return popup ? popup : field;
  };
  for (const QChar key : keys) QTest::keyClicks(target(), QString(key));
  QTest::keyClick(target(), last);
}

// Part of a name typed into a picker, then Return: the picker closes with
// the first key holding it, as Ok would, and its caller's field has the
// key's ID, and its tooltip and accessible description say whose key it
// is until the text changes. Escape closes the picker.
TEST_F(FileOpsDialogs, TypingInThePickerAndReturnPicksTheFirstKeyHoldingIt) {
  WriteListing(kListing);
  struct Case {
    int dialog, picker;
    const char* typed;
    std::string field, whose;
  };
  for (const Case& c :
       {Case{400, 2800, "BOB@", "0x5E6F7A8B", "Bob <bob@example.org> (0x5E6F7A8B)"},
        Case{500, 2200, "lic", "0x1A2B3C4D", "Alice <alice@example.org> (0x1A2B3C4D)"},
        Case{400, 2800, "zzz", "carol", ""}}) {
    SCOPED_TRACE(c.typed);
    // The starting text of tipAfterTyping is neither empty nor a key's description, so the last
    // check cannot pass unless the tooltip was really read.
    std::string field, tip, description, tipAfterTyping = "unchanged";
    int pickerResult = 0;
    RunDialog(c.dialog, [&](HWND view) {
      harness::Type(view, kSecondField, "carol");
      harness::WhenShown(c.picker, [&](HWND picker) {
        PressKeys(picker, QString::fromLatin1(c.typed), Qt::Key_Return);
        // Nothing holds "zzz": Return gave Ok nothing to pick; Escape ends.
        pickerResult = harness::ActiveResource() == c.picker ? 0 : 1;
        // With no match Return leaves the picker open, and the step has to close it or the dialog
        // below would never go on. After a match the picker has already gone and no further key is
        // sent.
        if (pickerResult == 0) PressKeys(picker, QString(), Qt::Key_Escape);
      });
      harness::Click(view, 126);
      field = harness::TextOf(view, kSecondField);
      tip = FindControl(view, kSecondField)->toolTip().toStdString();
      description = FindControl(view, kSecondField)->accessibleDescription().toStdString();
      // Once the text has been changed by hand it no longer stands for the picked key, so the
      // tooltip naming that key's owner must disappear.
      harness::Type(view, kSecondField, "dave");
      tipAfterTyping = FindControl(view, kSecondField)->toolTip().toStdString();
      harness::Click(view, IDCANCEL);
    });
    EXPECT_EQ(field, c.field);
    EXPECT_EQ(tip, c.whose);
    if (!c.whose.empty()) {
      EXPECT_EQ(description, c.whose);
    }
    EXPECT_EQ(tipAfterTyping, "");
  }
}

// A listing the picker cannot show is told, naming it and why; the picker
// then opens empty. A large listing is shown (see the key table's tests).
TEST_F(FileOpsDialogs, ListingThePickerCannotShowIsTold) {
  // Both cases put something at the listing's path that exists but cannot be shown, which differs
  // from a missing listing. The message has to name the full path and the reason.
  const fs::path listing = home_ / kListingFile;
  const struct {
    const char* name;
    std::function<void()> make;
    std::string why;
  } cases[] = {
      {"AFolder", [&] { fs::create_directory(listing); }, "it is a folder"},
      {"LargerThanAPickerTakes",
       [&] {
         WriteListing(kListing);
         // (1 << 30) + 1 is 1073741825, one byte more than the 1073741824 still accepted, so this
         // tests the edge itself. resize_file needs an existing file, hence the listing written
         // just before.
         fs::resize_file(listing, (std::uintmax_t{1} << 30) + 1);  // sparse: no disk used
       },
       "it holds 1073741825 bytes, more than the 1073741824 a picker takes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes away whatever the round before left, folder or file, and does not mind if nothing is
    // there.
    fs::remove_all(listing);
    messages_.clear();
    c.make();
    // The picker is expected to have 0 entries, so the count starts at a number that could not
    // pass if the step were never reached.
    std::size_t entries = 99;
    RunSigned([&](HWND view) {
      ListNames(view, [&](HWND picker) {
        entries = harness::EntriesOf(picker, 101).size();
        harness::Click(picker, IDCANCEL);
      });
      harness::Click(view, IDCANCEL);
    });
    EXPECT_EQ(entries, 0u);
    // A fatal check, since messages_[0] must not be read when no message came.
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text,
              "The key listing " + listing.string() + " cannot be shown: " + c.why + ".");
  }
  fs::remove_all(listing);
}

// A user ID that someone else chose reaches the listing unchanged, on a
// line of its own below its key's line. Picking it gives the key ID of its
// key's line, "0x" and hex digits, whatever the user ID holds: the batch
// runs pgp with that one argument and nothing else (these user IDs once
// gave "0x11 -w", which wiped the plaintext, "0x -kr c", "0x +forc" and
// "0x -oevi").
TEST_F(FileOpsDialogs, HostileUserIdInTheListingRunsOnlyPgp) {
  // A user ID line without a key of its own begins with blanks where a key's line has "pub", the
  // key and the date. The picker has to take the key from the line above it.
  const std::string indent(30, ' ');
  for (const char* userId : {"a x/11 b -w", "u X/ v -kr c", "u X/ v +force", "u X/ v -oevil",
                             "x 1/&|>%^<z", "x 1/\"&|>a"}) {
    SCOPED_TRACE(userId);
    // The log grows with each run, so it is emptied to let PgpRuns() report this user ID's run
    // alone.
    fs::remove(probeLog_);
    WriteListing(
        "\r\nKey ring: '/x/pubring.kbx'\r\nType bits/keyID    Date       User ID\r\n"
        "pub  2048/1A2B3C4D 2024/01/01 Alice <alice@example.org>\r\n"
        "pub  2048/5E6F7A8B 2024/01/02 Bob <bob@example.org>\r\n" +
        indent + userId + "\r\n2 matching keys found.\r\n");
    std::vector<harness::Entry> entries;
    RunSigned([&](HWND view) {
      harness::Type(view, 124, "note.txt");
      ListNames(view, [&](HWND picker) {
        entries = harness::EntriesOf(picker, 101);
        // Row 5 is the indented user ID, following the three header rows, Alice (3) and Bob (4).
        harness::ChooseRow(picker, 101, 5);
        harness::Click(picker, IDOK);
      });
      harness::Click(view, IDOK);
    });
    // The third entry carries Bob's "2048/5E6F7A8B" in front of its own user ID. Although "a x/11
    // b -w" has a slash too, the key ID comes from the front of the entry, so the result is
    // "0x5E6F7A8B" and not "0x11 -w".
    EXPECT_EQ(entries,
              (std::vector<harness::Entry>{{"2048/1A2B3C4D Alice <alice@example.org>", true},
                                           {"2048/5E6F7A8B Bob <bob@example.org>", true},
                                           {std::string("2048/5E6F7A8B ") + userId, true}}));
    EXPECT_EQ(Batch(), ExpectedBatch(" -es note.txt 0x5E6F7A8B"));
    EXPECT_EQ(PgpRuns(), (std::vector<Words>{{"-es", "note.txt", "0x5E6F7A8B"}}));
    std::vector<std::string> left;
    // Had a ">" from a user ID reached the command processor as a redirection, there would be a
    // new file in the job's directory. Only the input file and the batch may be there. The names
    // are sorted because a directory is read in no fixed order.
    for (const auto& entry : fs::directory_iterator(pgpDir_))
      left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"note.txt", kBatchFile}));
  }
}

// ---- Browse -----------------------------------------------------------------------

TEST_F(FileOpsDialogs, BrowseFillsTheFieldAndCancelEmptiesIt) {
  // Both the folder and the file have a blank in their names, so the last check also shows that
  // the browsed path reaches pgp as one argument.
  const fs::path docs = root_ / "my docs";
  fs::create_directories(docs);
  std::ofstream(docs / "note one.txt") << "secret";
  WriteListing(kListing);
  std::string chosen, afterCancel, directoryAfterBrowse;
  std::vector<std::string> rowsAfterBrowse;
  const int result = RunSigned([&](HWND view) {
    // An empty answer stands for a cancelled chooser. "typed.txt" is in the field at that moment,
    // so the empty field afterwards was caused by the cancel.
    commdlg::SetNextOpenFileName("");
    harness::Type(view, 124, "typed.txt");
    harness::Click(view, 127);
    afterCancel = harness::TextOf(view, 124);

    commdlg::SetNextOpenFileName((docs / "note one.txt").string());
    harness::Click(view, 127);
    chosen = harness::TextOf(view, 124);
    directoryAfterBrowse = dos::getcurdir();
    // Ok without choosing a row takes the picker's first selection, Alice, which is where
    // "0x1A2B3C4D" in the pgp run comes from.
    ListNames(view, [&](HWND picker) {
      rowsAfterBrowse = harness::RowsOf(picker, 101);
      harness::Click(picker, IDOK);
    });
    harness::Click(view, IDOK);
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(afterCancel, "");
  EXPECT_EQ(chosen, (docs / "note one.txt").string());
  EXPECT_EQ(directoryAfterBrowse, docs.string());
  EXPECT_EQ(rowsAfterBrowse.size(), 6u);  // the listing is found after the chooser moved

  // Describes the latest chooser only, so it is the request of the second click on Browse.
  const commdlg::OpenFileRequest request = commdlg::LastOpenFileRequest();
  EXPECT_EQ(request.title, "Get File Name To Encrypt");
  EXPECT_EQ(request.nameFilters,
            (std::vector<std::string>{"Text Files *.txt (*.txt)", "Write Files *.wri (*.wri)",
                                      "All Files *.* (*)"}));
  EXPECT_EQ(request.selectedNameFilter, "Text Files *.txt (*.txt)");
  EXPECT_EQ(PgpRuns(), (std::vector<Words>{{"-es", chosen, "0x1A2B3C4D"}}));
}

// ---- The chooser ------------------------------------------------------------------

TEST_F(FileOpsDialogs, ChooserOpensSignedAndIsShownAgain) {
  int resourceAfterSigned = 0;
  // The chooser has two steps, used in the order they were registered: the first opens dialog 400,
  // the second runs when the chooser comes back. If it did not come back, the second step would be
  // left over and AllStepsRan would fail.
  harness::WhenShown(300, [](HWND chooser) { harness::Click(chooser, 127); });
  harness::WhenShown(400, [](HWND view) {
    harness::Type(view, 124, "note.txt");
    harness::Type(view, 128, "bob");
    harness::Click(view, IDOK);
  });
  harness::WhenShown(300, [&](HWND chooser) {
    resourceAfterSigned = harness::ActiveResource();
    harness::Click(chooser, IDCANCEL);
  });
  EXPECT_EQ(GetModule()->ExecDialog(new PVDIALOG_ENCRPT3Dlg(nullptr, 300)), IDCANCEL);
  EXPECT_TRUE(harness::AllStepsRan());
  EXPECT_EQ(resourceAfterSigned, 300);
  EXPECT_EQ(PgpRuns(), (std::vector<Words>{{"-es", "note.txt", "bob"}}));
}

// The notice comes before sign-only opens, which it does all the same; a
// clear signature needs both text mode and ASCII armour.
TEST_F(FileOpsDialogs, PlainShowsTheNoticeUnlessTextModeAndArmorAreOn) {
  // Three of the four pairs lack text mode, armour or both and must give the notice; only {1, 1}
  // must not.
  const std::pair<int16_t, int16_t> settings[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (const auto& [textMode, armor] : settings) {
    SCOPED_TRACE("TextMode " + std::to_string(textMode) + ", Armor " + std::to_string(armor));
    TextMode = textMode;
    Armor = armor;
    messages_.clear();
    std::size_t messagesWhenSignOnlyOpened = 99;
    harness::WhenShown(300, [](HWND chooser) {
      harness::Click(chooser, 134);
      harness::Click(chooser, IDCANCEL);
    });
    harness::WhenShown(700, [&](HWND view) {
      // The number of messages is noted as sign-only opens and compared with the final number
      // later. If they are equal, the notice came before the dialog and nothing was added after
      // it.
      messagesWhenSignOnlyOpened = messages_.size();
      harness::Click(view, IDCANCEL);
    });
    GetModule()->ExecDialog(new PVDIALOG_ENCRPT3Dlg(nullptr, 300));
    EXPECT_TRUE(harness::AllStepsRan());
    EXPECT_EQ(messagesWhenSignOnlyOpened, messages_.size());
    EXPECT_TRUE(PgpRuns().empty());
    if (textMode == 1 && armor == 1) {
      EXPECT_TRUE(messages_.empty());
      continue;
    }
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].owner, nullptr);
    EXPECT_EQ(messages_[0].text,
              "If you want to clearsign, please set Text Mode and ASCII Armor on in Prefs.");
    EXPECT_EQ(messages_[0].caption, "Notice");
    EXPECT_EQ(messages_[0].type, static_cast<unsigned>(MB_OK | MB_ICONINFORMATION));
  }
}

// ---- Unsigned and conventional encryption, sign-only, decryption -----------------

// Ok of each dialog: the switch string, the runner parameters and the
// arguments, as the batch holds them and as pgp receives them.
struct OkCase {
  const char* name;
  int dialog;
  // Given with designated initializers, so a row names only the options it turns on; {} means that
  // all are 0.
  Options options;
  std::string pgpLine;  // what follows "PGP.EXE" for file note.txt and recipient bob (dialog 500)
};

void PrintTo(const OkCase& c, std::ostream* out) { *out << c.name; }

class OkComposes : public FileOpsDialogs, public testing::WithParamInterface<OkCase> {};

TEST_P(OkComposes, TheBatchAndThePgpRun) {
  const OkCase& c = GetParam();
  Apply(c.options);
  // Leaves an "-u" from an imagined earlier dialog in the global that holds the user-ID argument.
  // A dialog that did not set the global afresh would pass these words to pgp, and both the batch
  // and the run would differ.
  TheText1 = "left -u by an earlier dialog";
  RunDialogOk(c.dialog, "note.txt", c.dialog == 500 ? "bob" : "");

  // Decryption runs in the current directory, everything else in PGP's.
  const fs::path jobDir = c.dialog == 800 ? home_ : pgpDir_;
  EXPECT_EQ(BatchIn(jobDir), ExpectedBatch(c.pgpLine));
  // Splitting pgpLine is enough here because no row of this suite has a quoted argument; quoting
  // is covered by ArgumentFromTheField.
  EXPECT_EQ(PgpRuns(), std::vector<Words>{SplitWords(c.pgpLine)});
  EXPECT_EQ(PgpRunDirectories(), std::vector<std::string>{jobDir.string()});
  // Only the value 1 locks out. In that case both options are set to 0 for good; otherwise they
  // keep their values even if the dialog does not pass them.
  const bool lockedOut = c.options.lockout == 1;
  EXPECT_EQ(armor_version, lockedOut ? 0 : c.options.armorVersion);
  EXPECT_EQ(version_byte, lockedOut ? 0 : c.options.versionByte);
  EXPECT_EQ(Decrypt, 0);
  EXPECT_EQ(dos::getcurdir(), home_.string());
}

// Letter orders differ: 500 adds wtamb to "-e", 600 adds wtam to "-c", and 700 adds wbat to "-s".
// 800 has pmbd for KeepFile, EyesOnly, DetachSigF and SigIntact, and no switch word at all if none
// is on. The armour version needs armour in 500 and 600, is passed without it in 700, and never in
// 800, which also drops the version byte. An empty user-ID argument leaves a blank at the end of
// the line.
INSTANTIATE_TEST_SUITE_P(
    Options, OkComposes,
    testing::Values(
        OkCase{"UnsignedAllLettersOff", 500, {}, " -e note.txt bob"},
        OkCase{"UnsignedAllLettersInTheirOrder",
               500,
               {.wipe = 1, .textMode = 1, .armor = 1, .eyesOnly = 1, .detachSig = 1},
               " -ewtamb note.txt bob"},
        OkCase{"UnsignedDecryptionLettersDoNothing",
               500,
               {.keepFile = 1, .sigIntact = 1},
               " -e note.txt bob"},
        OkCase{"UnsignedArmorOffDropsArmorVersion", 500, {.armorVersion = 2}, " -e note.txt bob"},
        OkCase{"UnsignedRunnerParametersInOrder",
               500,
               {.armor = 1,
                .keepBinary = 1,
                .verbose = 1,
                .showpass = 1,
                .armorVersion = 4,
                .versionByte = 1},
               " -ea +keepbinary=on +verbose=2 +showpass=on +armor_version=2.7 +version_byte=2 "
               "note.txt bob"},
        OkCase{"UnsignedLockoutClearsTheEuropeanOptions",
               500,
               {.armor = 1, .armorVersion = 3, .versionByte = 2, .lockout = 1},
               " -ea note.txt bob"},
        OkCase{"UnsignedOnlyOneMeansOn",
               500,
               {.wipe = 2, .armor = 2, .keepBinary = 2, .armorVersion = 3},
               " -e note.txt bob"},
        // The user-ID argument is empty whatever an earlier dialog left.
        OkCase{"ConventionalAllLettersOff", 600, {}, " -c note.txt "},
        OkCase{"ConventionalAllLettersButNoDetachedSignature",
               600,
               {.wipe = 1, .textMode = 1, .armor = 1, .eyesOnly = 1, .detachSig = 1},
               " -cwtam note.txt "},
        OkCase{"ConventionalWipeAndArmor", 600, {.wipe = 1, .armor = 1}, " -cwa note.txt "},
        OkCase{"ConventionalArmorOffDropsArmorVersion", 600, {.armorVersion = 2}, " -c note.txt "},
        OkCase{"ConventionalRunnerParametersInOrder",
               600,
               {.armor = 1,
                .keepBinary = 1,
                .verbose = 1,
                .showpass = 1,
                .armorVersion = 1,
                .versionByte = 2},
               " -ca +keepbinary=on +verbose=2 +showpass=on +armor_version=2.3a +version_byte=3 "
               "note.txt "},
        OkCase{"ConventionalLockoutClearsTheEuropeanOptions",
               600,
               {.armor = 1, .armorVersion = 3, .versionByte = 2, .lockout = 1},
               " -ca note.txt "},
        // Without an own user ID the user-ID argument is empty, whatever
        // an earlier dialog left.
        OkCase{"SignOnlyAllLettersOff", 700, {}, " -s note.txt "},
        OkCase{"SignOnlyAllLettersInTheirOrderButNoEyesOnly",
               700,
               {.wipe = 1, .textMode = 1, .armor = 1, .eyesOnly = 1, .detachSig = 1},
               " -swbat +clearsig=on note.txt "},
        OkCase{"SignOnlyArmorAndTextModeClearSign",
               700,
               {.textMode = 1, .armor = 1},
               " -sat +clearsig=on note.txt "},
        OkCase{"SignOnlyWithoutTextModeNoClearSignature",
               700,
               {.wipe = 1, .armor = 1, .detachSig = 1},
               " -swba note.txt "},
        OkCase{"SignOnlyKeepBinaryNotPassedArmorVersionAlways",
               700,
               {.keepBinary = 1, .verbose = 1, .showpass = 1, .armorVersion = 4, .versionByte = 1},
               " -s +verbose=2 +showpass=on +armor_version=2.7 +version_byte=2 note.txt "},
        OkCase{"SignOnlyLockoutClearsTheEuropeanOptions",
               700,
               {.armorVersion = 4, .versionByte = 1, .lockout = 1},
               " -s note.txt "},
        // Without an output name the user-ID argument is empty, whatever
        // an earlier dialog left.
        OkCase{"DecryptNoneOfItsLettersIsTheBlankAlone", 800, {}, " note.txt "},
        OkCase{"DecryptAllFourInTheirOrder",
               800,
               {.eyesOnly = 1, .detachSig = 1, .keepFile = 1, .sigIntact = 1},
               " -pmbd note.txt "},
        OkCase{"DecryptTwoLetters", 800, {.keepFile = 1, .sigIntact = 1}, " -pd note.txt "},
        OkCase{"DecryptEncryptionLettersDoNothing",
               800,
               {.wipe = 1, .textMode = 1, .armor = 1},
               " note.txt "},
        OkCase{"DecryptRunnerParametersWithoutArmorVersionOrVersionByte",
               800,
               {.armor = 1,
                .keepBinary = 1,
                .verbose = 1,
                .showpass = 1,
                .armorVersion = 3,
                .versionByte = 2},
               " +keepbinary=on +verbose=2 +showpass=on note.txt "},
        OkCase{"DecryptLockoutClearsTheEuropeanOptions",
               800,
               {.armorVersion = 3, .versionByte = 2, .lockout = 1},
               " note.txt "},
        // No dash without a letter after it: a lone "-" would be a file name.
        OkCase{"DecryptOnlyOneMeansOn", 800, {.keepFile = 2, .sigIntact = 2}, " note.txt "}),
    [](const testing::TestParamInfo<OkCase>& info) { return std::string(info.param.name); });

// The user-ID argument of each dialog, from field 128.
struct ArgumentCase {
  const char* name;
  int dialog;
  // An empty text is not typed, so the field stays as it opened.
  std::string typed;    // into field 128
  std::string pgpLine;  // what follows "PGP.EXE" for file note.txt
  Words pgpArguments;
};

void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.name; }

class ArgumentFromTheField : public FileOpsDialogs,
                             public testing::WithParamInterface<ArgumentCase> {};

// TheText1 again starts with words left over from another dialog, so the rows with an empty or
// ignored field show that it is replaced and not just left as it was.
TEST_P(ArgumentFromTheField, ReachesTheBatchAndPgp) {
  const ArgumentCase& c = GetParam();
  TheText1 = "left -u by an earlier dialog";
  RunDialogOk(c.dialog, "note.txt", c.typed);
  EXPECT_EQ(BatchIn(c.dialog == 800 ? home_ : pgpDir_), ExpectedBatch(c.pgpLine));
  EXPECT_EQ(PgpRuns(), std::vector<Words>{c.pgpArguments});
  // For sign-only TheText2 keeps what was typed, even where it is too short to be used: after "al"
  // it holds "al", although no "-u" is passed.
  if (c.dialog == 700) {
    EXPECT_EQ(TheText2, c.typed);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ArgumentFromTheField,
    testing::Values(
        ArgumentCase{"UnsignedTwoRecipientsAsTyped",
                     500,
                     "0x1A2B3C4D bob",
                     " -e note.txt 0x1A2B3C4D bob",
                     {"-e", "note.txt", "0x1A2B3C4D", "bob"}},
        ArgumentCase{"UnsignedGroupedRecipient",
                     500,
                     "\"Ann Smith\" bob",
                     " -e note.txt \"Ann Smith\" bob",
                     {"-e", "note.txt", "Ann Smith", "bob"}},
        ArgumentCase{"UnsignedNoRecipient", 500, "", " -e note.txt ", {"-e", "note.txt"}},
        ArgumentCase{"SignOnlyNoOwnUserId", 700, "", " -s note.txt ", {"-s", "note.txt"}},
        ArgumentCase{
            "SignOnlyOwnUserIdOfTwoIsIgnored", 700, "al", " -s note.txt ", {"-s", "note.txt"}},
        ArgumentCase{"SignOnlyOwnUserIdOfTwoLettersInThreeBytesIsIgnored",
                     700,
                     "J\u00f6",
                     " -s note.txt ",
                     {"-s", "note.txt"}},
        ArgumentCase{"SignOnlyOwnUserIdOfThreeSigns",
                     700,
                     "ali",
                     " -s note.txt  -u ali",
                     {"-s", "note.txt", "-u", "ali"}},
        ArgumentCase{"SignOnlyOwnUserIdWithABlankIsOneArgument",
                     700,
                     "Ann Smith",
                     " -s note.txt  -u \"Ann Smith\"",
                     {"-s", "note.txt", "-u", "Ann Smith"}},
        ArgumentCase{"SignOnlyOwnUserIdGroupedByTheUser",
                     700,
                     "\"Ann Smith\"",
                     " -s note.txt  -u \"Ann Smith\"",
                     {"-s", "note.txt", "-u", "Ann Smith"}},
        ArgumentCase{"DecryptNoOutputName", 800, "", " note.txt ", {"note.txt"}},
        ArgumentCase{"DecryptOutputNameOfTwoIsIgnored", 800, "ab", " note.txt ", {"note.txt"}},
        ArgumentCase{"DecryptOutputNameOfTwoLettersInThreeBytesIsIgnored",
                     800,
                     "\u00f61",
                     " note.txt ",
                     {"note.txt"}},
        ArgumentCase{
            "DecryptOutputNameOfThree", 800, "abc", " note.txt -o abc", {"note.txt", "-o", "abc"}},
        ArgumentCase{"DecryptOutputNameWithBlanksIsOneArgument",
                     800,
                     "klar text \u00fc.txt",
                     " note.txt -o \"klar text \u00fc.txt\"",
                     {"note.txt", "-o", "klar text \u00fc.txt"}},
        ArgumentCase{"DecryptOutputNameWithBatchCharacters",
                     800,
                     "50%&more|x.txt",
                     " note.txt -o \"50%%&more|x.txt\"",
                     {"note.txt", "-o", "50%&more|x.txt"}},
        // Longer than the 36 characters the old buffers held.
        ArgumentCase{"DecryptLongOutputNameIsKeptWhole",
                     800,
                     std::string(300, 'o') + ".txt",
                     " note.txt -o " + std::string(300, 'o') + ".txt",
                     {"note.txt", "-o", std::string(300, 'o') + ".txt"}}),
    [](const testing::TestParamInfo<ArgumentCase>& info) { return std::string(info.param.name); });

// What each dialog shows when it opens: its caption, blanks included, the
// texts of its labels and buttons, and empty fields.
struct FormCase {
  int dialog;
  std::string caption;
  // Only the IDs named here are read and compared, so a row can cover the controls that matter.
  // Blanks in front of a label's text count.
  std::map<int, std::string> texts;  // by control ID
  std::string labelWithoutId;        // "" when there is none
};

void PrintTo(const FormCase& c, std::ostream* out) { *out << c.dialog; }

class FormOf : public FileOpsDialogs, public testing::WithParamInterface<FormCase> {};

TEST_P(FormOf, CaptionLabelsAndEmptyFields) {
  const FormCase& c = GetParam();
  std::string caption;
  std::map<int, std::string> texts;
  std::vector<std::string> labels, fields;
  RunDialog(c.dialog, [&](HWND view) {
    // A window handle is the address of the dialog's widget, so the cast gives access to what the
    // control IDs do not reach: the caption and the labels.
    auto* window = reinterpret_cast<QWidget*>(view);
    caption = window->windowTitle().toStdString();
    for (const auto& [id, text] : c.texts) texts[id] = harness::TextOf(view, id);
    // Gathers every label of the window, because a label without an ID cannot be asked for by
    // number. The test then looks for the expected text anywhere among them.
    for (const QLabel* label : window->findChildren<QLabel*>())
      labels.push_back(label->text().toStdString());
    for (int id : {kFileField, kSecondField})
      if (FindControl(view, id)) fields.push_back(harness::TextOf(view, id));
    harness::Click(view, IDCANCEL);
  });
  EXPECT_EQ(caption, c.caption);
  EXPECT_EQ(texts, c.texts);
  if (!c.labelWithoutId.empty()) {
    EXPECT_NE(std::find(labels.begin(), labels.end(), c.labelWithoutId), labels.end());
  }
  // Compares the number of fields as well as their contents. Dialog 600 has the file field alone,
  // so one empty text is expected; the others must have two, and a missing field would make the
  // list too short.
  EXPECT_EQ(fields, std::vector<std::string>(c.dialog == 600 ? 1 : 2, ""));
}

// Captions are compared exactly, and that of dialog 600 ends in a blank. IDs 1 and 2 in the last
// row are IDOK and IDCANCEL, so the Ok button of dialog 800 must read "Decrypt".
INSTANTIATE_TEST_SUITE_P(FileOps, FormOf,
                         testing::Values(FormCase{500,
                                                  "Tavrin(tm) 3.1 - Unsigned Encryption",
                                                  {{123, "       Enter Filename to Encrypt"},
                                                   {127, "Browse..."},
                                                   {125, "       Enter Receive User ID(s)"},
                                                   {126, "ListNames"}},
                                                  ""},
                                         FormCase{600,
                                                  "Tavrin(tm) 3.1 - Encrypt Using IDEA (tm) ",
                                                  {{127, "Browse..."}},
                                                  "Enter Filename to Encrypt"},
                                         FormCase{
                                             700,
                                             "Tavrin(tm) 3.1 - Sign Plaintext File",
                                             {{127, "Browse..."}, {129, "Optional your_userid"}},
                                             "Enter Filename to Sign"},
                                         FormCase{800,
                                                  "Tavrin(tm) 3.1 - File Decryption",
                                                  {{127, "Browse..."},
                                                   {129, "Opt. Output Filename:"},
                                                   {1, "Decrypt"},
                                                   {2, "Cancel"}},
                                                  "Enter Filename to Decrypt"}),
                         [](const testing::TestParamInfo<FormCase>& info) {
                           return "Dialog" + std::to_string(info.param.dialog);
                         });

// What every new dialog does alike, one row a dialog.
class EachDialog : public FileOpsDialogs, public testing::WithParamInterface<int> {};

// Shared by EachDialog and InputFileOf; parameter 500 gives the test name suffix "Dialog500".
std::string DialogName(const testing::TestParamInfo<int>& info) {
  return "Dialog" + std::to_string(info.param);
}

// Set up, the dialog is the one the runner serves; a command that is no
// click does nothing; Cancel closes it and runs nothing.
TEST_P(EachDialog, CancelRunsNothing) {
  const int resource = GetParam();
  HWND current = nullptr;
  int openAfterOtherNotifications = 0;
  harness::WhenShown(resource, [&](HWND view) {
    current = hThisBox;
    harness::Type(view, kFileField, "note.txt");
    // The dialog is made by MakeFileOpDialog and its pointer is not kept, so the object is found
    // again from its window handle. It is needed because Command takes the notification code that
    // a click through the harness does not let the test choose.
    PVDialog* dialog = PVDialogOf(VWGETVIEW(view));
    commdlg::SetNextOpenFileName("other.txt");
    // The braces turn the two constants into plain int, so that the list has a single element
    // type, as the range-based loop needs. The chooser's answer set above would go into the file
    // field if the double-click on Browse were obeyed.
    for (int id : {int{IDOK}, int{IDCANCEL}, kBrowse}) dialog->Command(id, BN_DOUBLECLICKED);
    openAfterOtherNotifications = harness::ActiveResource();
    EXPECT_EQ(harness::TextOf(view, kFileField), "note.txt");
    harness::Click(view, IDCANCEL);
  });
  EXPECT_EQ(GetModule()->ExecDialog(MakeFileOpDialog(resource)), IDCANCEL);
  EXPECT_TRUE(harness::AllStepsRan());
  EXPECT_NE(current, nullptr);
  EXPECT_EQ(openAfterOtherNotifications, resource);
  // Both directories are checked because the decryption dialog would make its batch in the current
  // one and the others in PGP's.
  EXPECT_FALSE(fs::exists(pgpDir_ / kBatchFile));
  EXPECT_FALSE(fs::exists(home_ / kBatchFile));
  EXPECT_TRUE(PgpRuns().empty());
  EXPECT_EQ(TheArgs, "");
  EXPECT_EQ(Decrypt, 0);
  OPENFILENAME unused;  // the chooser's answer was not taken by the double-click
  EXPECT_TRUE(GetOpenFileName(unused));
}

// While the job runs the dialog stays live, but Ok, Cancel and Browse are
// refused, and so is every other dialog's command.
TEST_P(EachDialog, CommandsDuringTheRunAreRefused) {
  const int resource = GetParam();
  bool running = false;
  std::string fieldDuringRun;
  int activeDuringRun = 0;
  commdlg::SetNextOpenFileName("other.txt");
  const int result = RunDialog(resource, [&](HWND view) {
    harness::Type(view, kFileField, "note.txt");
    // Queued before the click on Ok, so it fires while that click waits for the job. Nothing is
    // typed into field 128, which dialog 600 lacks; the job runs without it.
    QTimer::singleShot(0, [&, view] {
      running = win::IsJobRunning();
      harness::Click(view, kBrowse);
      harness::Click(view, IDOK);
      harness::Click(view, IDCANCEL);
      fieldDuringRun = harness::TextOf(view, kFileField);
      // Shows that the refused Cancel did not close the dialog during the run. The final IDOK
      // confirms it: the dialog ended through its own Ok.
      activeDuringRun = harness::ActiveResource();
    });
    harness::Click(view, IDOK);
  });
  EXPECT_TRUE(running);
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(fieldDuringRun, "note.txt");
  EXPECT_EQ(activeDuringRun, resource);
  EXPECT_EQ(PgpRuns().size(), 1u);
  OPENFILENAME unused;  // the chooser's answer was not taken by the refused Browse
  EXPECT_TRUE(GetOpenFileName(unused));
  EXPECT_EQ(unused.fileTitle, "other.txt");
}

// Dialog 400 is not in this list; its tests for cancelling, other notifications and commands
// during a run stand further up.
INSTANTIATE_TEST_SUITE_P(FileOps, EachDialog, testing::Values(500, 600, 700, 800), DialogName);

// Ok with a file field that names no file a job can read says what is
// wrong in a message over the dialog, runs nothing, and keeps the dialog
// open with what was typed. A relative name is looked for where the job
// would run.
class InputFileOf : public FileOpsDialogs, public testing::WithParamInterface<int> {};

TEST_P(InputFileOf, ThatNamesNoFileIsRefusedBeforeAnythingRuns) {
  const int resource = GetParam();
  const fs::path folder = root_ / "a f\u00f6lder";
  fs::create_directories(folder);
  // The message for a relative name states the folder that was searched, which is the current
  // directory for decryption and PGP's directory for the rest.
  const std::string jobDir = (resource == 800 ? home_ : pgpDir_).string();
  // Each row pairs what is typed with the exact message. A missing relative name is reported with
  // " in " and the job's directory, a missing full path without it, as the path already says
  // where. A folder that exists gets a message of its own.
  const struct {
    const char* name;
    std::string typed, said;
  } cases[] = {
      {"empty", "", "No file is named. Type the name of the file, or choose it with Browse."},
      {"missing", "n\u00f6 such file.txt",
       "The file \"n\u00f6 such file.txt\" does not exist in " + jobDir + "."},
      {"missing_in_a_full_path", (folder / "gone.txt").string(),
       "The file \"" + (folder / "gone.txt").string() + "\" does not exist."},
      {"folder", folder.string(),
       "\"" + folder.string() +
           "\" is a folder, not a file. Type or choose the name of a file in it."},
  };
  for (const auto& c : cases) {
    // Decrypt given a folder restores what Dir. Encrypt made there.
    if (resource == 800 && std::string(c.name) == "folder") continue;
    SCOPED_TRACE(c.name);
    messages_.clear();
    int openAfterOk = 0;
    std::string caption, typedAfterOk, secondAfterOk;
    HWND dialog = nullptr;
    // Ok was refused, so the dialog ends through the Cancel at the end of the step, and IDCANCEL
    // is the expected result.
    EXPECT_EQ(RunDialog(resource,
                        [&](HWND view) {
                          dialog = view;
                          caption = reinterpret_cast<QWidget*>(view)->windowTitle().toStdString();
                          harness::Type(view, kFileField, c.typed);
                          // Text in the second field shows that a refusal keeps that field too.
                          // Dialog 600 does not have it, so there the step leaves it out and an
                          // empty string is expected.
                          if (resource != 600) harness::Type(view, kSecondField, "b\u00f6b");
                          harness::Click(view, IDOK);
                          openAfterOk = harness::ActiveResource();
                          typedAfterOk = harness::TextOf(view, kFileField);
                          if (resource != 600) secondAfterOk = harness::TextOf(view, kSecondField);
                          harness::Click(view, IDCANCEL);
                        }),
              IDCANCEL);
    EXPECT_EQ(openAfterOk, resource);
    EXPECT_EQ(typedAfterOk, c.typed);
    EXPECT_EQ(secondAfterOk, resource != 600 ? "b\u00f6b" : "");
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, c.said);
    // The message box takes the dialog's own caption and has the dialog as its owner, unlike the
    // chooser's notice about clear signatures, which has no owner.
    EXPECT_EQ(messages_[0].caption, caption);
    EXPECT_EQ(messages_[0].owner, dialog);
    EXPECT_TRUE(PgpRuns().empty());
    EXPECT_FALSE(fs::exists(pgpDir_ / kBatchFile));
    EXPECT_FALSE(fs::exists(home_ / kBatchFile));
    EXPECT_EQ(Decrypt, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(FileOps, InputFileOf, testing::Values(400, 500, 600, 700, 800),
                         DialogName);

// Browse: each dialog's chooser title and filters; the chosen file fills
// the field, a cancelled chooser empties it.
struct BrowseCase {
  int dialog;
  std::string title;
  std::vector<std::string> filters;
};

void PrintTo(const BrowseCase& c, std::ostream* out) { *out << c.dialog; }

class BrowseOf : public FileOpsDialogs, public testing::WithParamInterface<BrowseCase> {};

const std::vector<std::string> kPlainFilters{"Text Files *.txt (*.txt)",
                                             "Write Files *.wri (*.wri)", "All Files *.* (*)"};

TEST_P(BrowseOf, FillsTheFileFieldAndCancelEmptiesIt) {
  const BrowseCase& c = GetParam();
  const fs::path docs = root_ / "d\u00f6cs with blanks";
  fs::create_directories(docs);
  const fs::path file = docs / "n\u00f6te one.txt";
  std::ofstream(file) << "text";
  std::string chosen, afterCancel;
  RunDialog(c.dialog, [&](HWND view) {
    // The file is chosen first and the chooser cancelled second, so the cancel has to empty a
    // field that Browse itself had filled.
    commdlg::SetNextOpenFileName(file.string());
    harness::Click(view, kBrowse);
    chosen = harness::TextOf(view, kFileField);
    commdlg::SetNextOpenFileName("");
    harness::Click(view, kBrowse);
    afterCancel = harness::TextOf(view, kFileField);
    harness::Click(view, IDCANCEL);
  });
  EXPECT_EQ(chosen, file.string());
  EXPECT_EQ(afterCancel, "");
  // This is the request of the second, cancelled chooser; title and filters must be set each time
  // and not just at the first use.
  const commdlg::OpenFileRequest request = commdlg::LastOpenFileRequest();
  EXPECT_EQ(request.title, c.title);
  EXPECT_EQ(request.nameFilters, c.filters);
  // The first filter of the list is the one selected when the chooser opens.
  EXPECT_EQ(request.selectedNameFilter, c.filters.front());
}

// Decryption has filters of its own, for encrypted and signature files, and unlike kPlainFilters
// no entry for all files.
INSTANTIATE_TEST_SUITE_P(FileOps, BrowseOf,
                         testing::Values(BrowseCase{500, "Get File Name To Encrypt", kPlainFilters},
                                         BrowseCase{600, "Get File Name To Encrypt", kPlainFilters},
                                         BrowseCase{700, "Get File To Sign", kPlainFilters},
                                         BrowseCase{800,
                                                    "Get File Name To Decrypt",
                                                    {"PGP Files *.pgp (*.pgp)",
                                                     "ASCII Files *.asc (*.asc)",
                                                     "SIG Files *.sig (*.sig)"}}),
                         [](const testing::TestParamInfo<BrowseCase>& info) {
                           return "Dialog" + std::to_string(info.param.dialog);
                         });

// ListNames of unsigned encryption opens its own picker; a pick replaces
// what was typed, a cancelled picker leaves it.
TEST_F(FileOpsDialogs, UnsignedListNamesReplacesTheTypedRecipient) {
  WriteListing(kListing);
  std::string afterPick, afterCancel;
  RunDialog(500, [&](HWND view) {
    // Two recipients are typed, and the pick replaces both with one key ID.
    harness::Type(view, kSecondField, "carol dave");
    harness::WhenShown(2200, [](HWND picker) {
      harness::ChooseRow(picker, 101, kBobRow);
      harness::Click(picker, IDOK);
    });
    harness::Click(view, 126);
    afterPick = harness::TextOf(view, kSecondField);
    // The second picker chooses Alice but is cancelled. The field must then still hold Bob's ID
    // from the first pick, and that ID is what pgp receives.
    harness::WhenShown(2200, [](HWND picker) {
      harness::ChooseRow(picker, 101, kAliceRow);
      harness::Click(picker, IDCANCEL);
    });
    harness::Click(view, 126);
    afterCancel = harness::TextOf(view, kSecondField);
    harness::Type(view, kFileField, "note.txt");
    harness::Click(view, IDOK);
  });
  EXPECT_EQ(afterPick, "0x5E6F7A8B");
  EXPECT_EQ(afterCancel, "0x5E6F7A8B");
  EXPECT_EQ(PgpRuns(), (std::vector<Words>{{"-e", "note.txt", "0x5E6F7A8B"}}));
}

// The chooser opens each operation's dialog and is shown again after it.
TEST_F(FileOpsDialogs, ChooserOpensEachOperationAndIsShownAgain) {
  struct Case {
    int button, dialog;
    Words pgpArguments;
  };
  // Button IDs of the chooser and the dialogs they open. They have no link to the same numbers
  // inside the dialogs: 126 opens unsigned encryption here, while in dialog 500 it is ListNames.
  for (const Case& c : {Case{126, 500, {"-e", "note.txt", "bob"}},
                        Case{130, 600, {"-c", "note.txt"}}, Case{134, 700, {"-s", "note.txt"}}}) {
    SCOPED_TRACE(c.dialog);
    // Each round runs pgp once, and the log is removed so that the comparison sees that run only.
    fs::remove(probeLog_);
    int shownAgain = 0;
    // Three steps in the order they are needed: chooser, operation, chooser again. The last one
    // cancels, and only then does ExecDialog return.
    harness::WhenShown(300, [&](HWND chooser) { harness::Click(chooser, c.button); });
    harness::WhenShown(c.dialog, [&](HWND view) {
      harness::Type(view, kFileField, "note.txt");
      if (c.dialog == 500) harness::Type(view, kSecondField, "bob");
      harness::Click(view, IDOK);
    });
    harness::WhenShown(300, [&](HWND chooser) {
      shownAgain = harness::ActiveResource();
      harness::Click(chooser, IDCANCEL);
    });
    EXPECT_EQ(GetModule()->ExecDialog(new PVDIALOG_ENCRPT3Dlg(nullptr, 300)), IDCANCEL);
    EXPECT_TRUE(harness::AllStepsRan());
    EXPECT_EQ(shownAgain, 300);
    EXPECT_EQ(PgpRuns(), std::vector<Words>{c.pgpArguments});
  }
}

// Decryption runs where Browse left the program: the batch is made there,
// pgp runs there, and the directory stays current afterwards. Decrypt is 1
// exactly while the job runs.
TEST_F(FileOpsDialogs, DecryptRunsInTheBrowsedDirectory) {
  const fs::path docs = root_ / "d\u00f6cs with blanks";
  fs::create_directories(docs);
  const fs::path file = docs / "n\u00f6te one.pgp";
  std::ofstream(file) << "cipher";
  // -1 is neither of the values Decrypt takes in these tests, so it would show that the timer
  // never fired during the run.
  int16_t decryptDuringRun = -1;
  RunDialog(800, [&](HWND view) {
    commdlg::SetNextOpenFileName(file.string());
    harness::Click(view, kBrowse);
    harness::Type(view, kSecondField, "klar text.txt");
    // Reads the flag from within the run: the timer is queued before the click on Ok and fires
    // while Ok waits for the job.
    QTimer::singleShot(0, [&] { decryptDuringRun = Decrypt; });
    harness::Click(view, IDOK);
  });
  EXPECT_EQ(decryptDuringRun, 1);
  EXPECT_EQ(Decrypt, 0);
  // With no decryption option on there is no switch word, so the file name is the first argument.
  EXPECT_EQ(PgpRuns(), (std::vector<Words>{{file.string(), "-o", "klar text.txt"}}));
  EXPECT_EQ(PgpRunDirectories(), std::vector<std::string>{docs.string()});
  // The batch lies beside the browsed file. Both names hold blanks and are therefore quoted there,
  // while pgp receives them without quotes.
  EXPECT_EQ(BatchIn(docs), ExpectedBatch(" \"" + file.string() + "\" -o \"klar text.txt\""));
  EXPECT_FALSE(fs::exists(pgpDir_ / kBatchFile));
  EXPECT_FALSE(fs::exists(home_ / kBatchFile));
  // The job must also leave no semaphore file behind in the user's folder.
  EXPECT_FALSE(fs::exists(docs / kSemaphoreFile));
  EXPECT_EQ(dos::getcurdir(), docs.string());
}

// A browsed file whose name is no UTF-8 (Latin-1 bytes from an old file
// system) reaches the field, the batch and pgp as the bytes it is; a
// decryption runs in its folder.
TEST_F(FileOpsDialogs, BrowsedNameThatIsNoUtf8ReachesPgpAsItsBytes) {
  // The literal is split because a hexadecimal escape takes as many hex digits as follow: in
  // "\xf6cs" the letter c would become part of the number. The other names need no split, as "t"
  // and "." are no hex digits.
  const fs::path docs = root_ /
                        "d\xf6"
                        "cs \xe9";
  fs::create_directories(docs);
  for (const int dialog : {500, 800}) {
    SCOPED_TRACE(dialog);
    fs::remove(probeLog_);
    // The test compares directories as well as arguments, so both files of the probe have to go
    // before the second dialog runs.
    fs::remove(probeLog_.string() + ".dirs");
    const fs::path file = docs / (dialog == 800 ? "n\xf6te \xe9.pgp" : "n\xf6te \xe9.txt");
    std::ofstream(file) << "text";
    std::string field;
    RunDialog(dialog, [&](HWND view) {
      commdlg::SetNextOpenFileName(file.string());
      harness::Click(view, kBrowse);
      field = harness::TextOf(view, kFileField);
      if (dialog == 500) harness::Type(view, kSecondField, "bob");
      harness::Click(view, IDOK);
      // Without this a refused Ok would leave the dialog open and the test waiting for ever; this
      // way it ends and the checks below report what went wrong.
      if (harness::ActiveResource() == dialog) harness::Click(view, IDCANCEL);  // refused
    });
    EXPECT_EQ(field, file.string());
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(messages_.empty()) << messages_.front().text;
    const Words run = dialog == 800 ? Words{file.string()} : Words{"-e", file.string(), "bob"};
    EXPECT_EQ(PgpRuns(), std::vector<Words>{run});
    EXPECT_EQ(PgpRunDirectories(),
              std::vector<std::string>{(dialog == 800 ? docs : pgpDir_).string()});
  }
  // The decryption has left docs as the current directory, so the program moves out before the
  // folder is removed.
  dos::chdir(home_.string());
  fs::remove_all(docs);  // by its bytes: the scratch folder's own clean-up cannot name it
}

// A double quote cannot reach pgp inside the output name as typed: the
// name is refused, nothing runs, and the dialog stays open to change it.
TEST_F(FileOpsDialogs, DecryptOutputNameWithADoubleQuoteIsRefused) {
  int openAfterOk = 0;
  std::string fieldAfterOk;
  RunDialog(800, [&](HWND view) {
    harness::Type(view, kFileField, "note.txt");
    harness::Type(view, kSecondField, "say \"hi\".txt");
    harness::Click(view, IDOK);
    openAfterOk = harness::ActiveResource();
    fieldAfterOk = harness::TextOf(view, kSecondField);
    harness::Click(view, IDCANCEL);
  });
  // The refusal leaves the dialog open with the name as typed, and the step then has to cancel it.
  // The empty TheArgs at the end shows that the name is checked before any arguments are put
  // together.
  EXPECT_EQ(openAfterOk, 800);
  EXPECT_EQ(fieldAfterOk, "say \"hi\".txt");
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].text,
            "The output file name cannot hold a double quote (\"). Please choose another name.");
  EXPECT_EQ(messages_[0].caption, "Tavrin(tm) 3.1 - File Decryption");
  EXPECT_TRUE(PgpRuns().empty());
  EXPECT_FALSE(fs::exists(home_ / kBatchFile));
  EXPECT_EQ(Decrypt, 0);
  EXPECT_EQ(TheArgs, "");
}

// A name is read whole, never cut (not even inside a letter): one beyond
// the platform's path limit is refused with the runner's message and
// nothing runs.
TEST_F(FileOpsDialogs, NameBeyondThePathLimitIsRefusedNotCut) {
  std::string longName;
  // The length is chosen between two ways of counting: 4200 bytes are over the limit of 4095, 2100
  // letters are not. That the name is refused shows that bytes are counted.
  for (int i = 0; i < 2100; ++i) longName += "\u00e9";  // 4200 bytes, 2100 letters
  struct Case {
    int dialog, field;
    const char* argument;  // as the runner's message names it
  };
  // The long text goes in turn into the file field and into the second field of three dialogs,
  // where it is the recipient, the own user ID or the output name. The runner names it by its
  // place in the command, so the last three share one wording.
  for (const Case& c :
       {Case{400, kFileField, "the file argument"}, Case{500, kSecondField, "the user-ID argument"},
        Case{700, kSecondField, "the user-ID argument"},
        Case{800, kSecondField, "the user-ID argument"}}) {
    SCOPED_TRACE(c.dialog);
    messages_.clear();
    // The result is IDOK here: the refusal comes from the runner after the dialog has accepted its
    // fields, so the dialog closes. A missing file or a double quote is refused by the dialog
    // itself, which then stays open.
    EXPECT_EQ(RunDialog(c.dialog,
                        [&](HWND view) {
                          harness::Type(view, kFileField, "note.txt");
                          harness::Type(view, c.field, longName);
                          EXPECT_EQ(harness::TextOf(view, c.field), longName);
                          harness::Click(view, IDOK);
                        }),
              IDOK);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, "The PGP job was not started: " + std::string(c.argument) +
                                     " is longer than 4095 characters.");
    EXPECT_TRUE(PgpRuns().empty());
    EXPECT_FALSE(fs::exists(pgpDir_ / kBatchFile));
    EXPECT_FALSE(fs::exists(home_ / kBatchFile));
    EXPECT_EQ(Decrypt, 0);
  }
}

}  // namespace
