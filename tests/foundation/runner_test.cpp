#include "fixtures.h"

#include "platform/dos/dos.h"
#include "runner/myfuncs.h"
#include "settings/settings.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>

namespace {

using namespace std::chrono_literals;

// ---- Composition -------------------------------------------------------------

struct ComposeCase {
  const char* name;
  std::string home, pgp;
  std::string args, text, text1;
  std::array<int16_t, 7> mp;
  std::string batch;
};

std::vector<ComposeCase> ComposeCases() {
  const std::string tail = "\n PAUSE \n del tavrin$$.tmp ";
  return {
      {"WorkedExample",
       "C:\\CRYPT",
       "C:\\PGP",
       " -esta ",
       "C:\\DOCS\\NOTE.TXT",
       "recipient1 -u myself",
       {0, 0, 0, 3, 0, 0, 0},
       " @ECHO OFF\n SET PGPPATH=C:\\PGP\n SET PATH=%PATH%;C:\\PGP\n"
       " PGP.EXE -esta +armor_version=2.6.2 C:\\DOCS\\NOTE.TXT recipient1 -u myself" +
           tail},
      {"SameDirectoryNoSetLines",
       "/home/ann",
       "/home/ann",
       " -esta ",
       "note.txt",
       "bob",
       {0, 0, 0, 3, 0, 0, 0},
       " @ECHO OFF\n PGP.EXE -esta +armor_version=2.6.2 note.txt bob" + tail},
      {"CaseOnlyDifferenceCounts",
       "/home/ann",
       "/home/Ann",
       " -kv ",
       "",
       "",
       {},
       " @ECHO OFF\n SET PGPPATH=/home/Ann\n SET PATH=%PATH%;/home/Ann\n PGP.EXE -kv  " + tail},
      {"KeyGenerationEmptyArguments",
       "/h",
       "/h",
       " -kg ",
       "",
       "",
       {},
       " @ECHO OFF\n PGP.EXE -kg  " + tail},
      {"PagedListing",
       "/h",
       "/h",
       " -kc ",
       "",
       "",
       {0, 0, 0, 0, 0, 0, 1},
       " @ECHO OFF\n PGP.EXE -kc   | more" + tail},
      {"AllOptionTextsInOrder",
       "/h",
       "/h",
       " -e ",
       "f",
       "u",
       {1, 1, 1, 1, 2, 0, 0},
       " @ECHO OFF\n PGP.EXE -e +keepbinary=on +verbose=2 +showpass=on +armor_version=2.3a "
       "+version_byte=3 f u" +
           tail},
      {"OutOfRangeOptionsAddNothing",
       "/h",
       "/h",
       " -e ",
       "f",
       "u",
       {2, 2, 2, 5, 3, 2, 2},
       " @ECHO OFF\n PGP.EXE -e f u" + tail},
      {"VersionByteOneAndArmorFour",
       "/h",
       "/h",
       " -e ",
       "f",
       "u",
       {0, 0, 0, 4, 1, 0, 0},
       " @ECHO OFF\n PGP.EXE -e +armor_version=2.7 +version_byte=2 f u" + tail},
      {"SignerFlagPutsDashU",
       "/h",
       "/h",
       " -ks ",
       "bob",
       "alice",
       {0, 0, 0, 0, 0, 1, 0},
       " @ECHO OFF\n PGP.EXE -ks bob -u alice" + tail},
      {"EmptyRecipientWithOwnId",
       "/h",
       "/h",
       " -es ",
       "f",
       " -u alice",
       {},
       " @ECHO OFF\n PGP.EXE -es f  -u alice" + tail},
      {"FileWithBlankIsOneArgument",
       "/h",
       "/h",
       " -es ",
       "/home/ann/my note.txt",
       "bob",
       {},
       " @ECHO OFF\n PGP.EXE -es \"/home/ann/my note.txt\" bob" + tail},
      {"HostileUserIdCannotAddCommands",
       "/h",
       "/h",
       " -e ",
       "f",
       "0x1&del|x>y \"a b\"",
       {},
       " @ECHO OFF\n PGP.EXE -e f \"0x1&del|x>y\" \"a b\"" + tail},
      {"FileArgumentIsNeverAnOption",
       "/h",
       "/h",
       " -e ",
       "-oevil",
       "bob -u me -o out",
       {},
       " @ECHO OFF\n PGP.EXE -e ./-oevil bob -u me -o out" + tail},
      {"FileArgumentIsNeverASetting",
       "/h",
       "/h",
       " -e ",
       "+batchmode x",
       "bob",
       {},
       " @ECHO OFF\n PGP.EXE -e \"./+batchmode x\" bob" + tail},
      {"AbsoluteFileArgumentUnchanged",
       "/h",
       "/h",
       " -e ",
       "/tmp/-oevil",
       "bob",
       {},
       " @ECHO OFF\n PGP.EXE -e /tmp/-oevil bob" + tail},
      {"PercentInDirectoryIsDoubled",
       "/h",
       "/h/100%",
       " -kv ",
       "",
       "",
       {},
       " @ECHO OFF\n SET PGPPATH=/h/100%%\n SET PATH=%PATH%;/h/100%%\n PGP.EXE -kv  " + tail},
  };
}

void PrintTo(const ComposeCase& c, std::ostream* os) { *os << c.name; }

class ComposeTest : public testing::TestWithParam<ComposeCase> {};

TEST_P(ComposeTest, BatchTextIsExactlyTheJob) {
  const ComposeCase& c = GetParam();
  home_dir = c.home;
  PGP_dir = c.pgp;
  const auto& m = c.mp;
  EXPECT_EQ(ComposeBatchText(c.args, c.text, c.text1, m[0], m[1], m[2], m[3], m[4], m[5], m[6]),
            c.batch);
}

INSTANTIATE_TEST_SUITE_P(Runner, ComposeTest, testing::ValuesIn(ComposeCases()),
                         [](const auto& row) { return std::string(row.param.name); });

// Each kind of job passes its own share of the option state, whatever the
// rest of it holds: with every option on, the batch line carries exactly
// the option words, "-u " and " | more" of that kind.
TEST(RunnerParametersTest, EachKindOfJobPassesItsOwnOptions) {
  const struct {
    const char* name;
    int16_t armor;
    std::function<void()> set;
    std::string options;  // after the switch string, up to the file argument
    std::string userId;   // from the file argument on
  } cases[] = {
      {"encryption armoured", 1, SetEncryptionParameters,
       "+keepbinary=on +verbose=2 +showpass=on +armor_version=2.7 +version_byte=3 ", "f u"},
      {"encryption without armour", 0, SetEncryptionParameters,
       "+keepbinary=on +verbose=2 +showpass=on +version_byte=3 ", "f u"},
      {"sign-only without armour", 0, SetSignOnlyParameters,
       "+verbose=2 +showpass=on +armor_version=2.7 +version_byte=3 ", "f u"},
      {"decryption armoured", 1, SetDecryptionParameters, "+keepbinary=on +verbose=2 +showpass=on ",
       "f u"},
      {"key command of a signer, paged", 1, [] { SetKeyCommandParameters(1, 1); },
       "+verbose=2 +showpass=on ", "f -u u | more"},
      {"key command, not paged", 1, [] { SetKeyCommandParameters(0, 0); },
       "+verbose=2 +showpass=on ", "f u"},
      {"panel command, paged", 1, [] { SetPanelCommandParameters(1); }, "", "f u | more"},
  };
  home_dir = PGP_dir = "/home/ann";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeepBinary = verbose = showpass = 1;
    armor_version = 4;
    version_byte = 2;
    Armor = c.armor;
    mp1 = mp2 = mp3 = mp4 = mp5 = mp6 = mp7 = 7;  // what an earlier job left
    c.set();
    EXPECT_EQ(ComposeBatchText(" -x ", "f", "u", mp1, mp2, mp3, mp4, mp5, mp6, mp7),
              " @ECHO OFF\n PGP.EXE -x " + c.options + c.userId + "\n PAUSE \n del tavrin$$.tmp ");
  }
  KeepBinary = verbose = showpass = armor_version = version_byte = Armor = 0;
  home_dir.clear();
  PGP_dir.clear();
}

// The console window's title says which job runs.
TEST(JobTitleTest, NamesTheJobAndItsFile) {
  const struct {
    std::string args, text, title;
  } cases[] = {
      {" -esta ", "/home/ann/my docs/n\u00f6te.txt", "Tavrin - Signed encryption of n\u00f6te.txt"},
      {" -ea ", "tavring1.txt", "Tavrin - Encryption of tavring1.txt"},
      {" -c ", "/x/a.doc", "Tavrin - Conventional encryption of a.doc"},
      {" -sta +clearsig=on ", "/x/a.txt", "Tavrin - Clear signing of a.txt"},
      {" -st +clearsig=on ", "/x/a.txt", "Tavrin - Signing of a.txt"},  // binary, no armour
      {" -kxa ", "bob", "Tavrin - Key extraction of bob"},
      {" -kd ", "bob", "Tavrin - Key revocation or disabling of bob"},
      {" -sb ", "/x/a.txt", "Tavrin - Separate signature of a.txt"},
      {" -s ", "/x/a.txt", "Tavrin - Signing of a.txt"},
      {" ", "/x/a.pgp", "Tavrin - Decryption of a.pgp"},
      {" -p ", "letter.pgp", "Tavrin - Decryption of letter.pgp"},
      {" -kv ", "", "Tavrin - Key listing"},
      {" -kvc ", "", "Tavrin - Fingerprints"},
      {" -ka ", "/keys/carol key.asc", "Tavrin - Adding keys from carol key.asc"},
      {" -ks ", "bob", "Tavrin - Key signing of bob"},
      {" -kg ", "", "Tavrin - Key generation"},
  };
  for (const auto& c : cases) EXPECT_EQ(JobTitle(c.args, c.text), c.title) << c.args;
}

// ---- Running jobs with the real command processor -----------------------------

std::string CrLf(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

class RunnerTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    home_dir = Path("crypt");
    PGP_dir = Path("pgp");
    QDir().mkpath(QString::fromStdString(home_dir));
    QDir().mkpath(QString::fromStdString(PGP_dir));
    dos::chdir(home_dir);
  }

  // The logging stand-in for pgp beside the command processor.
  void InstallPgp(const std::string& extra = "") {
    UseOwnPrograms();
    InstallLoggingPgp(extra);
  }

  void Run(const std::string& args, const std::string& text, const std::string& text1,
           int16_t p4 = 0) {
    MyPGPExec(args, text, text1, 0, 0, 0, p4, 0, 0, 0);
  }

  std::vector<std::string> MessageTexts() const {
    std::vector<std::string> texts;
    for (const auto& m : messages) texts.push_back(m.text);
    return texts;
  }
};

TEST_F(RunnerTest, JobRunsInPgpDirectoryAndArgumentsArriveWhole) {
  InstallPgp();
  DebugStatus = 1;
  const std::string file = Path("my docs/note & more.txt");
  Run(" -esta ", file, "0xABCDEF -u Ann|del>x", 3);

  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(dos::getcurdir(), home_dir);
  EXPECT_FALSE(Exists(PGP_dir + "/tavrin$$.tmp"));
  EXPECT_EQ(ReadFile(PGP_dir + "/tavrin3.bat"),
            CrLf(" @ECHO OFF\n SET PGPPATH=" + PGP_dir + "\n SET PATH=%PATH%;" + PGP_dir +
                 "\n PGP.EXE -esta +armor_version=2.6.2 \"" + file +
                 "\" 0xABCDEF -u \"Ann|del>x\"\n PAUSE \n del tavrin$$.tmp "));
  EXPECT_EQ(ReadFile(PGP_dir + "/pgp-args.txt"),
            "[-esta]\n[+armor_version=2.6.2]\n[" + file + "]\n[0xABCDEF]\n[-u]\n[Ann|del>x]\n");
  EXPECT_FALSE(Exists(PGP_dir + "/x"));
}

// Whoever can put a file into the folder of a file being decrypted, or a
// program first on PATH, must not get velk30's pass phrase prompt.
TEST_F(RunnerTest, OnlyOurOwnPgpRunsNeverOneInTheJobDirectoryOrEarlierOnPath) {
  InstallPgp();
  const std::string impostor = "#!/bin/sh\necho ran > \"" + Path("impostor ran") + "\"\n";
  const std::string earlierOnPath = Path("bin");
  WriteFile(earlierOnPath + "/pgp", impostor);
  WriteFile(PGP_dir + "/pgp", impostor);
  for (const std::string& file : {earlierOnPath + "/pgp", PGP_dir + "/pgp"})
    QFile::setPermissions(QString::fromStdString(file), QFile::ReadOwner | QFile::ExeOwner);
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", QByteArray::fromStdString(earlierOnPath) + ":" + path);
  Run(" -kv ", "", "");
  qputenv("PATH", path);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(ReadFile(PGP_dir + "/pgp-args.txt"), "[-kv]\n");
  EXPECT_FALSE(Exists(Path("impostor ran")));
}

TEST_F(RunnerTest, BatchFileIsDeletedWithoutDebugStatus) {
  InstallPgp();
  Run(" -kv ", "", "");
  EXPECT_TRUE(Exists(PGP_dir + "/pgp-args.txt"));
  EXPECT_FALSE(Exists(PGP_dir + "/tavrin3.bat"));
  EXPECT_FALSE(Exists(PGP_dir + "/tavrin$$.tmp"));
}

TEST_F(RunnerTest, DecryptionRunsInTheCurrentDirectory) {
  const std::string elsewhere = Path("My Downloads \"\u00df\"");
  QDir().mkpath(QString::fromStdString(elsewhere));
  dos::chdir(elsewhere);
  InstallPgp();
  DebugStatus = 1;
  Decrypt = 1;
  Run(" -d ", "letter.pgp", "");
  EXPECT_EQ(dos::getcurdir(), elsewhere);
  EXPECT_TRUE(Exists(elsewhere + "/tavrin3.bat"));
  EXPECT_EQ(ReadFile(elsewhere + "/pgp-args.txt"), "[-d]\n[letter.pgp]\n");
  EXPECT_FALSE(Exists(PGP_dir + "/tavrin3.bat"));
}

// Names that are no UTF-8 (Latin-1 bytes, as an old file system holds
// them) reach dosbat and pgp as the bytes they are: the start directory,
// PGP's directory and the file.
TEST_F(RunnerTest, PathsThatAreNoUtf8ArriveAsTheirBytes) {
  InstallPgp("printf '%s' \"$PGPPATH\" > pgppath.txt\n");
  home_dir = Path("h\xe9me dir");
  PGP_dir = Path("pgp \xff\xe4 dir");
  for (const std::string& dir : {home_dir, PGP_dir}) ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  dos::chdir(home_dir);
  const std::string file = Path("f\xfcr \xe9.txt");
  Run(" -e ", file,
      "b\xf6"
      "b");
  EXPECT_TRUE(messages.empty()) << messages.front().text;
  EXPECT_EQ(ReadFile(PGP_dir + "/pgp-args.txt"), "[-e]\n[" + file +
                                                     "]\n[b\xf6"
                                                     "b]\n");
  EXPECT_EQ(ReadFile(PGP_dir + "/pgppath.txt"), PGP_dir);
  EXPECT_EQ(dos::getcurdir(), home_dir);
  EXPECT_NE(::access((PGP_dir + "/tavrin$$.tmp").c_str(), F_OK), 0);
  // By their bytes: the scratch folder's own clean-up cannot name them.
  dos::chdir(Path("programs"));
  for (const std::string& dir : {home_dir, PGP_dir}) std::filesystem::remove_all(dir);
}

TEST_F(RunnerTest, MissingOrEmptyPgpDirectoryRunsTheJobWhereWeAre) {
  InstallPgp();
  DebugStatus = 1;
  for (const std::string& dir : {Path("no such dir"), std::string()}) {
    PGP_dir = dir;
    dos::remove(home_dir + "/pgp-args.txt");
    Run(" -kv ", "", "");
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(Exists(home_dir + "/tavrin3.bat"));
    EXPECT_EQ(ReadFile(home_dir + "/pgp-args.txt"), "[-kv]\n");
    EXPECT_FALSE(Exists(home_dir + "/tavrin$$.tmp"));
  }
}

TEST_F(RunnerTest, UnwritableJobDirectoryIsReportedAndNothingWaits) {
  PGP_dir = "/proc";
  Run(" -kv ", "", "");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].caption, "TAVRIN3.BAT");
  EXPECT_EQ(
      messages[0].text.rfind("The PGP job was not started: cannot create /proc/tavrin$$.tmp", 0),
      0u)
      << messages[0].text;
  EXPECT_EQ(dos::getcurdir(), home_dir);
  EXPECT_FALSE(win::IsJobRunning());
}

TEST_F(RunnerTest, UnfitTextsAreRefusedBeforeAnythingIsWritten) {
  using namespace std::string_literals;
  const struct {
    std::string args, text, text1, why;
  } cases[] = {
      {" -e ", std::string(kMaxNameLength + 1, 'f'), "bob",
       "the file argument is longer than 4095 characters"},
      {" -e ", "note.txt", std::string(kMaxNameLength + 1, 'u'),
       "the user-ID argument is longer than 4095 characters"},
      {" -e ", "note.txt", "bob\r\n del *.*", "the user-ID argument holds a line break"},
      {" -e ", "a\0b"s, "bob", "the file argument holds a NUL byte"},
      {" -e ", "note.txt", "bob\0 -u eve"s, "the user-ID argument holds a NUL byte"},
      {" -e\0x "s, "note.txt", "bob", "the switch string holds a NUL byte"},
      {" -e ", "note.txt", "O\"Brien", "the user-ID argument holds a double quote inside a word"},
      {" -e ", "note.txt", "\"Bob\"Smith",
       "the user-ID argument holds a double quote inside a word"},
      {" -e ", "note.txt", "\"Bob Smith",
       "the user-ID argument holds a double quote that is never closed"},
  };
  for (const auto& c : cases) {
    messages.clear();
    Run(c.args, c.text, c.text1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "The PGP job was not started: " + c.why + ".");
    EXPECT_FALSE(Exists(PGP_dir + "/tavrin$$.tmp"));
    EXPECT_FALSE(Exists(PGP_dir + "/tavrin3.bat"));
  }
}

// A command given word by word: each word arrives as exactly that word,
// and one the batch line cannot carry is refused before anything is written.
TEST_F(RunnerTest, WordsReachPgpOneByOneAndUnfitWordsAreRefused) {
  using namespace std::string_literals;
  InstallPgp();
  MyPGPExec(" -kx ", {"--", "-Al \"i\" ce", "", "./-kr +force", "a|b%c"}, 0, 0, 0, 0, 0, 0);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(ReadFile(PGP_dir + "/pgp-args.txt"),
            "[-kx]\n[--]\n[-Al \"i\" ce]\n[./-kr +force]\n[a|b%c]\n");
  dos::remove(PGP_dir + "/pgp-args.txt");
  const struct {
    std::vector<std::string> words;
    std::string why;
  } cases[] = {
      {{"bob", "ring\r\n del *.*"}, "a field's text holds a line break"},
      {{"bob\0 -u eve"s}, "a field's text holds a NUL byte"},
      {{"bob", std::string(kMaxNameLength + 1, 'r')},
       "a field's text is longer than 4095 characters"},
  };
  for (const auto& c : cases) {
    messages.clear();
    MyPGPExec(" -kx ", c.words, 0, 0, 0, 0, 0, 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "The PGP job was not started: " + c.why + ".");
    EXPECT_FALSE(Exists(PGP_dir + "/tavrin$$.tmp"));
    EXPECT_FALSE(Exists(PGP_dir + "/pgp-args.txt"));
  }
}

// What the user typed reaches pgp as typed: a file name that looks like an
// option stays a file name, quotes around words group them, and the
// user-ID argument keeps its own options.
TEST_F(RunnerTest, FileArgumentStaysAFileAndQuotedWordsStayGrouped) {
  InstallPgp();
  const struct {
    std::string text, text1, arrived;
  } cases[] = {
      {"-oevil", "bob -u me", "[-e]\n[./-oevil]\n[bob]\n[-u]\n[me]\n"},
      {"+batchmode", "\"Bob Smith\" \"\" -o out",
       "[-e]\n[./+batchmode]\n[Bob Smith]\n[]\n[-o]\n[out]\n"},
      {Path("-x \"q\".txt"), "bob", "[-e]\n[" + Path("-x \"q\".txt") + "]\n[bob]\n"},
  };
  for (const auto& c : cases) {
    messages.clear();
    dos::remove(PGP_dir + "/pgp-args.txt");
    Run(" -e ", c.text, c.text1);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(ReadFile(PGP_dir + "/pgp-args.txt"), c.arrived);
  }
}

// The key listing's refresh batch follows the same rule: the user's own
// "update.bat" in the home directory stays, and the user hears why no
// listing was made; the refresh's own batch of an earlier run is replaced.
TEST_F(RunnerTest, RefreshNeverOverwritesTheUsersOwnUpdateBat) {
  InstallPgp();
  const std::string batch = home_dir + "/update.bat";
  WriteFile(batch, "my own update script\r\n");
  myUpdate();
  WaitForListingRefresh();
  EXPECT_EQ(ReadFile(batch), "my own update script\r\n");
  EXPECT_FALSE(Exists(home_dir + "/pgpkeys.tab"));
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{
                                "The key listing was not refreshed: \"" + batch +
                                "\" is already there and is not a file of velk30's jobs (move or "
                                "rename it, and try again)."});
  messages.clear();
  WriteFile(batch, " @ECHO OFF\r\n PGP.EXE -kv > pgpkeys.tab \r\n");
  myUpdate();
  WaitForListingRefresh();
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(Exists(home_dir + "/pgpkeys.tab"));
}

// A job never overwrites a file it did not make: the user's own file under
// a job file's name makes the job refuse, naming it, before anything runs;
// what an earlier job left (an empty semaphore, a batch of velk30's) is
// replaced as before.
TEST_F(RunnerTest, UsersOwnFilesNamedLikeTheJobFilesAreNeverOverwritten) {
  InstallPgp();
  const std::string leftover =
      " @ECHO OFF\r\n PGP.EXE -kc   | more\r\n PAUSE \r\n del tavrin$$.tmp ";
  const struct {
    const char* name;
    std::string file, bytes;
    bool link, runs;
  } cases[] = {
      {"NotesCalledLikeTheBatch", "tavrin3.bat", "my n\u00f6tes, 100% mine\n", false, false},
      {"DataCalledLikeTheSemaphore", "tavrin$$.tmp", "data", false, false},
      {"LinkCalledLikeTheBatch", "tavrin3.bat", "", true, false},
      {"BatchWithoutTheSemaphoreLine", "tavrin3.bat", " @ECHO OFF\r\n del *.*\r\n", false, false},
      {"BatchAnEarlierJobLeft", "tavrin3.bat", leftover, false, true},
      {"SemaphoreAnEarlierJobLeft", "tavrin$$.tmp", "", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    dos::remove(PGP_dir + "/pgp-args.txt");
    const std::string file = PGP_dir + "/" + c.file;
    WriteFile(Path("target.txt"), "target");
    if (c.link)
      ASSERT_EQ(::symlink(Path("target.txt").c_str(), file.c_str()), 0);
    else
      WriteFile(file, c.bytes);
    Run(" -kv ", "", "");
    if (c.runs) {
      EXPECT_TRUE(messages.empty());
      EXPECT_EQ(ReadFile(PGP_dir + "/pgp-args.txt"), "[-kv]\n");
      EXPECT_FALSE(Exists(file));
      continue;
    }
    EXPECT_EQ(MessageTexts(),
              std::vector<std::string>{"The PGP job was not started: \"" + file +
                                       "\" is already there and is not a file of velk30's jobs "
                                       "(move or rename it, and try again)."});
    EXPECT_FALSE(Exists(PGP_dir + "/pgp-args.txt"));
    EXPECT_EQ(ReadFile(file), c.link ? "target" : c.bytes);
    EXPECT_EQ(ReadFile(Path("target.txt")), "target");
    EXPECT_FALSE(win::IsJobRunning());
    dos::remove(file);
  }
}

// What goes wrong around a job: the user is told why, nothing is left
// half-written, an old file stays as it was, and nothing waits.
TEST_F(RunnerTest, JobThatCannotBeWrittenIsReportedWithItsCause) {
  // A batch an earlier job left for debugging, which this job may replace.
  const std::string old = " @ECHO OFF\r\n PGP.EXE -kv  \r\n PAUSE \r\n del tavrin$$.tmp ";
  const struct {
    const char* name;
    std::string options;  // of the small disk that holds PGP's directory
    std::function<void(const SmallDisk&)> spoil;
    std::string file, cause;
  } cases[] = {
      {"DiskFullForTheBatch", "size=64k", [](const SmallDisk& disk) { disk.FillBlocks(); },
       "cannot write %1/tavrin3.bat", "No space left on device"},
      {"NoRoomForTheSemaphore", "size=64k,nr_inodes=16",
       [](const SmallDisk& disk) { disk.FillInodes(); }, "cannot create %1/tavrin$$.tmp",
       "No space left on device"},
      {"ReadOnlyJobDirectory", "size=64k", [](const SmallDisk& disk) { disk.MakeReadOnly(); },
       "cannot create %1/tavrin$$.tmp", "Read-only file system"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    const SmallDisk disk(PGP_dir, c.options);
    MOUNT_OR_SKIP(disk);
    WriteFile(PGP_dir + "/tavrin3.bat", old);
    c.spoil(disk);
    const auto before = QDir(QString::fromStdString(PGP_dir)).entryList(QDir::Files | QDir::Hidden);
    Run(" -kv ", "", "");
    const QString file = QString::fromStdString(c.file).arg(QString::fromStdString(PGP_dir));
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"The PGP job was not started: " +
                                                       file.toStdString() + ": " + c.cause + "."});
    EXPECT_EQ(ReadFile(PGP_dir + "/tavrin3.bat"), old);
    EXPECT_EQ(QDir(QString::fromStdString(PGP_dir)).entryList(QDir::Files | QDir::Hidden), before);
    EXPECT_FALSE(win::IsJobRunning());
    EXPECT_EQ(dos::getcurdir(), home_dir);
  }
}

// The disk of the home directory fills up while the refresh writes the key
// listing: the old listing stays whole and nothing half-written is left.
TEST_F(RunnerTest, RefreshOnAFullDiskKeepsTheOldListing) {
  const SmallDisk disk(home_dir, "size=64k");
  MOUNT_OR_SKIP(disk);
  const std::string old = "pub  1024/0DDBA11 2026/12/22 Ann <ann@example.org>\r\n";
  WriteFile(home_dir + "/pgpkeys.tab", old);
  // A listing four times the size of the disk; like pgp, the stand-in fails
  // when it cannot write all of it.
  InstallPgp(
      "set -e\ni=0; while [ $i -lt 4000 ]; do\n"
      "  echo \"pub  1024/0DDBA11 2026/12/22 Key number $i <key$i@example.org>\"; i=$((i+1))\n"
      "done\n");
  myUpdate();
  WaitForListingRefresh();
  EXPECT_EQ(ReadFile(home_dir + "/pgpkeys.tab"), old);
  EXPECT_EQ(QDir(QString::fromStdString(home_dir)).entryList(QDir::Files | QDir::Hidden),
            (QStringList{"pgp-args.txt", "pgpkeys.tab", "update.bat"}));
}

// The start-up folder, where the jobs run, is removed while velk30 runs.
TEST_F(RunnerTest, RemovedHomeIsReportedAndNothingIsWrittenElsewhere) {
  PGP_dir = home_dir;
  ASSERT_TRUE(QDir(QString::fromStdString(home_dir)).removeRecursively());
  Run(" -kv ", "", "");
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"The PGP job was not started: its folder " +
                                                     home_dir + " no longer exists."});
  myUpdate();
  for (const char* name : {"tavrin$$.tmp", "tavrin3.bat", "update.bat"}) {
    EXPECT_FALSE(Exists(std::string("/") + name)) << name;
    EXPECT_FALSE(Exists(Path(name))) << name;
  }
  EXPECT_FALSE(win::IsJobRunning());
}

// The batch runs, but its window says "Bad command or file name" for
// PGP.EXE: the user hears that PGP could not be started, and why.
TEST_F(RunnerTest, PgpThatCannotBeStartedIsReported) {
  const struct {
    const char* name;
    std::string pgp;  // the file beside the command processor; empty: none
    QFile::Permissions permissions;
    std::string cause;
  } cases[] = {
      {"Missing", "", {}, "not found"},
      {"NotExecutable", "#!/bin/sh\n", QFile::ReadOwner | QFile::WriteOwner, "Permission denied"},
      {"NoProgram", "not a program\n", QFile::ReadOwner | QFile::ExeOwner, "Exec format error"},
  };
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", "/usr/bin:/bin");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    UseOwnPrograms();
    dos::remove(Path("programs/pgp"));
    if (!c.pgp.empty()) {
      WriteFile(Path("programs/pgp"), c.pgp);
      QFile::setPermissions(QString::fromStdString(Path("programs/pgp")), c.permissions);
    }
    Run(" -kv ", "", "");
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"PGP could not be started (PGP.EXE: " +
                                                       c.cause + "), so the job was not done."});
    EXPECT_FALSE(Exists(PGP_dir + "/tavrin$$.tmp"));
  }
  qputenv("PATH", path);
}

TEST_F(RunnerTest, StartFailureShowsItsMessageAndRemovesTheSemaphore) {
  const std::string semaphore = Path("crypt/tavrin$$.tmp");
  WriteFile(semaphore, "");
  EXPECT_FALSE(RunBatchAndWait(Path("missing.bat"), semaphore).started);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Unable to execute Batch file");
  EXPECT_EQ(messages[0].caption, "TAVRIN3.BAT");
  EXPECT_EQ(messages[0].type, static_cast<unsigned>(MB_OK));
  EXPECT_FALSE(Exists(semaphore));
}

// True once `pid` has ended (a zombie nobody reaps counts as ended).
bool Ended(int pid) {
  std::istringstream stat(ReadFile("/proc/" + std::to_string(pid) + "/stat"));
  std::string field;
  for (int i = 0; i < 3 && stat >> field; ++i) {
  }
  return field.empty() || field == "Z" || field == "X";
}

// The console goes away while pgp waits: hung up as a closed terminal
// would be, or killed outright so that it cannot end pgp itself. Either way
// the wait ends at once, the user is told, and nothing of the job is left.
TEST_F(RunnerTest, ConsoleGoneMidJobEndsTheJobAndTheWaitAndSaysSo) {
  for (const int signal : {SIGHUP, SIGKILL}) {
    SCOPED_TRACE(signal);
    messages.clear();
    dos::remove(PGP_dir + "/pids");
    // The stand-in records its process and the command processor's, then hangs.
    InstallPgp("echo $$ $PPID > pids\nexec sleep 60\n");
    int pgp = 0;
    QTimer killer;
    QObject::connect(&killer, &QTimer::timeout, [&] {
      std::istringstream pids(ReadFile(PGP_dir + "/pids"));
      int dosbat = 0;
      if (!(pids >> pgp >> dosbat)) return;
      ::kill(dosbat, signal);  // the console window goes away under the job
      killer.stop();
    });
    killer.start(20);  // runs inside the runner's wait: the interface stays live
    Run(" -kv ", "", "");
    EXPECT_EQ(MessageTexts(),
              std::vector<std::string>{"The PGP window closed before the job was finished."});
    EXPECT_FALSE(Exists(PGP_dir + "/tavrin$$.tmp"));
    EXPECT_EQ(dos::getcurdir(), home_dir);
    ASSERT_GT(pgp, 0);
    for (int i = 0; i < 3000 && !Ended(pgp); ++i) QThread::msleep(10);
    EXPECT_TRUE(Ended(pgp));
  }
}

// After each job the status line says what PGP did, from its exit status
// and the result line it states; a failure is also told in a message box
// owned by the dialog that ran the job, while that dialog is open.
TEST_F(RunnerTest, OutcomeOfTheJobInTheStatusLineAndForAFailureInAMessage) {
  const struct {
    const char* name;
    std::string pgp;  // what the stand-in does after noting its arguments
    std::string status, message;
  } cases[] = {
      {"WroteAFile",
       "echo \"0 Wrote the encrypted file 'n\u00f6te.pgp'.\" > /proc/$$/fd/$PGPRESULTFD\n",
       "PGP finished: Wrote the encrypted file 'n\u00f6te.pgp'.", ""},
      {"SaidNothingIsNoProof", "exit 0\n",
       "PGP failed: PGP ended without saying what it did, so the job may not be done.",
       "PGP ended without saying what it did, so the job may not be done.\n\nPGP's exit code: 0."},
      {"StatedOnlyItsExitCode", "echo 0 > /proc/$$/fd/$PGPRESULTFD\n",
       "PGP finished: the job is done.", ""},
      {"GoodSignatureByAKeyNotValid",
       "echo '0 Good signature from user \"Eve\". WARNING:  Because this public key is not "
       "certified with a trusted signature, it is not known with high confidence that this public "
       "key actually belongs to: \"Eve\".' > /proc/$$/fd/$PGPRESULTFD\n",
       "PGP finished with a warning: Good signature from user \"Eve\". WARNING:  Because this "
       "public key is not certified with a trusted signature, it is not known with high confidence "
       "that this public key actually belongs to: \"Eve\".",
       ""},
      {"FailedWithItsWords",
       "echo '32 Error:  Bad pass phrase; nothing was written.' > /proc/$$/fd/$PGPRESULTFD\nexit "
       "32\n",
       "PGP failed: Error:  Bad pass phrase; nothing was written.",
       "Error:  Bad pass phrase; nothing was written.\n\nPGP's exit code: 32."},
      {"FailedSilently", "exit 3\n", "PGP failed: PGP ended with exit code 3.",
       "PGP ended with exit code 3.\n\nPGP's exit code: 3."},
      {"Killed", "kill -TERM $$\n", "PGP was stopped before it finished (signal 15).",
       "PGP was stopped before it finished (signal 15)."},
      {"ControlCharactersOfTheResultAreShownAsMarks",
       "printf '0 Wrote \\033]0;x\\007 here.\\n' > /proc/$$/fd/$PGPRESULTFD\n",
       "PGP finished: Wrote ?]0;x? here.", ""},
  };
  std::vector<std::string> statusTexts;
  SetJobStatusHook([&statusTexts](const std::string& text) { statusTexts.push_back(text); });
  auto dialog = std::make_unique<QWidget>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    statusTexts.clear();
    InstallPgp(c.pgp);
    hThisBox = reinterpret_cast<HWND>(dialog.get());
    Run(" -e ", "note.txt", "bob");
    EXPECT_EQ(statusTexts,
              (std::vector<std::string>{"PGP is running: Encryption of note.txt.", c.status}));
    if (c.message.empty()) {
      EXPECT_TRUE(messages.empty());
    } else {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].text, c.message);
      EXPECT_EQ(messages[0].owner, hThisBox);
    }
  }
  // A dialog that has closed owns nothing.
  dialog.reset();
  messages.clear();
  InstallPgp("exit 3\n");
  Run(" -e ", "note.txt", "bob");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].owner, nullptr);
  SetJobStatusHook(nullptr);
  hThisBox = nullptr;
}

// The pickers must list the keyring every job uses: with PGP's directory
// elsewhere, the refresh runs with PGPPATH set to it, while "update.bat"
// keeps its two lines.
TEST_F(RunnerTest, ListingRefreshUsesThePgpDirectoryOfTheJobs) {
  InstallPgp("printf 'PGPPATH=[%s]\\n' \"${PGPPATH-unset}\"\n");
  const QByteArray inherited = qgetenv("PGPPATH");
  qunsetenv("PGPPATH");
  const struct {
    const char* name;
    std::string pgpDir, listing;
  } cases[] = {
      {"ElsewhereSetsIt", Path("pgp"), "PGPPATH=[" + Path("pgp") + "]\n"},
      {"HomeLeavesItUnset", Path("crypt"), "PGPPATH=[unset]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PGP_dir = c.pgpDir;
    dos::remove(home_dir + "/pgpkeys.tab");
    myUpdate();
    WaitForListingRefresh();
    EXPECT_EQ(ReadFile(home_dir + "/update.bat"), " @ECHO OFF\r\n PGP.EXE -kv > pgpkeys.tab \r\n");
    EXPECT_EQ(ReadFile(home_dir + "/pgpkeys.tab"), c.listing);
    EXPECT_EQ(dos::getcurdir(), home_dir);
  }
  if (!inherited.isNull()) qputenv("PGPPATH", inherited);
}

// Whether the listing must be made again: it is, unless it names the key
// ring the jobs use (PGP's directory) and is newer than that ring's file.
TEST_F(RunnerTest, ListingIsMadeAgainWhenItIsOfAnotherRingOrOlderThanTheRing) {
  namespace fs = std::filesystem;
  const std::string ring = PGP_dir + "/pubring.kbx";
  const std::string listing = home_dir + "/pgpkeys.tab";
  const auto header = [](const std::string& name) {
    return "\nKey ring: '" + name + "'\nType bits/keyID    Date       User ID\n";
  };
  const auto now = fs::file_time_type::clock::now();
  const struct {
    const char* name;
    std::optional<std::string> listing;  // nothing: no listing
    bool ringThere;
    std::chrono::seconds ringAge, listingAge;
    bool stale;
  } cases[] = {
      {"NoListing", std::nullopt, true, 60s, 0s, true},
      {"ListingNamingNoRing", "pub  1024/0DDBA11 2026/12/22 Ann\n", true, 60s, 0s, true},
      {"ListingOfTheRingInUse", header(ring), true, 60s, 0s, false},
      {"ListingOfAnotherRing", header(home_dir + "/.gnupg/pubring.kbx"), true, 60s, 0s, true},
      {"RingChangedSince", header(ring), true, 0s, 60s, true},
      {"NoRingTheListingSaysSo", header(ring), false, 0s, 60s, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(listing);
    fs::remove(ring);
    if (c.ringThere) {
      WriteFile(ring, "keys");
      fs::last_write_time(ring, now - c.ringAge);
    }
    if (c.listing) {
      WriteFile(listing, *c.listing);
      fs::last_write_time(listing, now - c.listingAge);
    }
    EXPECT_EQ(KeyringInUse(), ring);
    EXPECT_EQ(ListingIsStale(), c.stale);
  }
}

// A refresh that takes a while says in the status line how many keys it
// has listed so far, and at its end how many the listing holds; the program
// goes on meanwhile (the timer that lets it go on fires).
TEST_F(RunnerTest, LongRefreshShowsItsProgressInTheStatusLine) {
  InstallPgp(
      "printf '\\nKey ring: x\\nType bits/keyID    Date       User ID\\n'\n"
      "for i in 1 2 3; do echo \"pub  1024/0DDBA11$i 2026/12/22 Key $i\"; done\n"
      "while [ ! -e go ]; do sleep 0.02; done\n"
      "for i in 4 5; do echo \"pub  1024/0DDBA11$i 2026/12/22 Key $i\"; done\n"
      "echo '5 matching keys found.'\n");
  std::vector<std::string> said;
  SetJobStatusHook([&said](const std::string& text) { said.push_back(text); });
  const std::string go = home_dir + "/go";
  bool goneOn = false;
  QTimer::singleShot(800, [&] {
    goneOn = true;
    WriteFile(go, "");
  });
  myUpdate();
  WaitForListingRefresh();
  SetJobStatusHook(nullptr);
  EXPECT_TRUE(goneOn);
  EXPECT_NE(std::find(said.begin(), said.end(), "Listing the keys: 3 so far."), said.end());
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said.back(), "The key listing holds 5 keys.");
}

TEST_F(RunnerTest, SecondJobWhileOneWaitsIsRefused) {
  InstallPgp("while [ ! -e go ]; do sleep 0.02; done\n");
  const std::string go = PGP_dir + "/go";
  QTimer::singleShot(50, [&] {
    Run(" -kg ", "", "");  // from a handler while the first job waits
    WriteFile(go, "");
  });
  Run(" -kv ", "", "");
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{
                                "PGP is already running in its window. Finish that job first."});
  EXPECT_EQ(ReadFile(PGP_dir + "/pgp-args.txt"), "[-kv]\n");
  EXPECT_FALSE(win::IsJobRunning());
}

// A second decryption refused while the first waits leaves the first in
// the current directory it runs in: the user's folder stays current.
TEST_F(RunnerTest, DecryptionRefusedWhileOneWaitsLeavesTheFirstInItsDirectory) {
  const std::string elsewhere = Path("My Downloads \"\u00df\"");
  QDir().mkpath(QString::fromStdString(elsewhere));
  dos::chdir(elsewhere);
  InstallPgp("while [ ! -e go ]; do sleep 0.02; done\n");
  TheArgs = " -d ";
  TheText = "letter.pgp";
  TheText1.clear();
  SetDecryptionParameters();
  QTimer::singleShot(50, [&] {
    RunPgpJobInCurrentDirectory();  // from a handler while the first job waits
    WriteFile(elsewhere + "/go", "");
  });
  RunPgpJobInCurrentDirectory();
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{
                                "PGP is already running in its window. Finish that job first."});
  EXPECT_EQ(ReadFile(elsewhere + "/pgp-args.txt"), "[-d]\n[letter.pgp]\n");
  EXPECT_EQ(dos::getcurdir(), elsewhere);
  EXPECT_EQ(Decrypt, 0);
}

}  // namespace
