// The real dosbat running real batch texts headless, in temporary directories.
#include "sandbox.hpp"

#include "runner/batchquote.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>

namespace {

// The lines velk30's batches start with when PGP lives elsewhere: after
// them "PGP.EXE" finds the probe installed as tools/pgp.
const std::string pgpOnPath = " @ECHO OFF\r\n SET PATH=%PATH%;{tools}\r\n";

struct BatchCase {
  std::string name;
  std::string batch;  // "{tools}", "{work}" and "{root}" are filled in
  std::string expectedOut = "";
  std::string expectedErr = "";
  std::map<std::string, std::string> filesBefore = {};
  std::map<std::string, std::string> expectedFiles = {};
  std::vector<std::string> absentFiles = {};
  std::vector<std::string> arguments = {};
  std::vector<std::string> probesInRoot = {};  // further copies of the probe
};

std::ostream& operator<<(std::ostream& out, const BatchCase& batchCase) {
  return out << batchCase.name;
}

const std::string fullJob =
    pgpOnPath +
    " SET PGPPATH={tools}\r\n"
    " PGP.EXE -esta +armor_version=2.6.2 /home/ann/docs/note.txt recipient1 -u myself\r\n"
    " PAUSE \r\n"
    " del tavrin$$.tmp ";

const std::vector<BatchCase> batchCases = {
    {.name = "PgpExeFoundAlongAppendedPath",
     .batch =
         pgpOnPath + " PGP.EXE -esta +armor_version=2.6.2 /docs/note.txt recipient1 -u myself\r\n",
     .expectedOut =
         "[-esta]\n[+armor_version=2.6.2]\n[/docs/note.txt]\n[recipient1]\n[-u]\n[myself]\n"},
    {.name = "WholeJobDeletesSemaphoreAsLastLine",
     .batch = fullJob,
     .expectedOut = "[-esta]\n[+armor_version=2.6.2]\n[/home/ann/docs/"
                    "note.txt]\n[recipient1]\n[-u]\n[myself]\n"
                    "Press any key to continue . . .\n",
     .filesBefore = {{"tavrin$$.tmp", ""}},
     .absentFiles = {"tavrin$$.tmp"}},
    {.name = "LfLineEndsWork",
     .batch = " @ECHO OFF\n SET PATH=%PATH%;{tools}\n PGP.EXE -kv\n del tavrin$$.tmp\n",
     .expectedOut = "[-kv]\n",
     .filesBefore = {{"tavrin$$.tmp", ""}},
     .absentFiles = {"tavrin$$.tmp"}},
    // A job's directory may hold anything, files named as libraries too:
    // dosbat never loads one from there.
    {.name = "LibrariesInTheJobsDirectoryAreNotLoaded",
     .batch = " @ECHO OFF\r\n ECHO still here\r\n",
     .expectedOut = "still here\n",
     .filesBefore = {{"libc.so.6", "not a library"},
                     {"libstdc++.so.6", "not a library"},
                     {"libm.so.6", "not a library"},
                     {"libgcc_s.so.1", "not a library"}}},
    {.name = "PgpNotOnPathIsBadCommandAndBatchGoesOn",
     .batch = " @ECHO OFF\r\n PGP.EXE -kv\r\n ECHO next\r\n",
     .expectedOut = "next\n",
     .expectedErr = "Bad command or file name\n"},
    {.name = "UnknownCommandIsBadCommandAndBatchGoesOn",
     .batch = " @ECHO OFF\r\n FROBNICATE the keys\r\n ECHO still running\r\n",
     .expectedOut = "still running\n",
     .expectedErr = "Bad command or file name\n"},
    {.name = "PgpBesideDosbatIsFoundFirst",
     .batch = " @ECHO OFF\r\n PGP.EXE -kv > pgpkeys.tab \r\n",
     .expectedFiles = {{"pgpkeys.tab", "[-kv]\n"}},
     .probesInRoot = {"bin/pgp"}},
    {.name = "OwnFolderComesBeforePath",
     .batch = pgpOnPath + " SET DOSBAT_PROBE=self\r\n PGP.EXE -kv\r\n",
     .expectedOut = "[-kv]\nself={root}/bin\n",
     .probesInRoot = {"bin/pgp"}},
    {.name = "ProgramInTheJobDirectoryIsNeverRun",
     .batch = " @ECHO OFF\r\n PGP.EXE -kv\r\n ECHO next\r\n",
     .expectedOut = "next\n",
     .expectedErr = "Bad command or file name\n",
     .probesInRoot = {"work/pgp"}},
    {.name = "OutputRedirectionReplacesFile",
     .batch = pgpOnPath + " PGP.EXE -kv >keys.txt\r\n",
     .filesBefore = {{"keys.txt", "old\n"}},
     .expectedFiles = {{"keys.txt", "[-kv]\n"}}},
    {.name = "AppendRedirectionAppends",
     .batch = pgpOnPath + " PGP.EXE one >> log.txt\r\n PGP.EXE two>>log.txt\r\n",
     .filesBefore = {{"log.txt", "start\n"}},
     .expectedFiles = {{"log.txt", "start\n[one]\n[two]\n"}}},
    {.name = "InputRedirectionFeedsProgram",
     .batch = pgpOnPath + " SET DOSBAT_PROBE=stdin\r\n PGP.EXE -f < in.txt\r\n",
     .expectedOut = "[-f]\nsecret text\n",
     .filesBefore = {{"in.txt", "secret text\n"}}},
    {.name = "PipeIntoMoreCopiesWhenNotTerminal",
     .batch = pgpOnPath + " PGP.EXE -kc   | more\r\n",
     .expectedOut = "[-kc]\n"},
    {.name = "PipeBetweenProgramsAndIntoMoreRedirected",
     .batch =
         pgpOnPath + " SET DOSBAT_PROBE=stdin\r\n PGP.EXE a | PGP.EXE b | MORE > paged.txt\r\n",
     .expectedFiles = {{"paged.txt", "[b]\n[a]\n"}}},
    {.name = "MissingRedirectionTargetIsBadCommand",
     .batch = pgpOnPath + " PGP.EXE -kv >\r\n PGP.EXE | \r\n ECHO next\r\n",
     .expectedOut = "next\n",
     .expectedErr = "Bad command or file name\nBad command or file name\n"},
    {.name = "QuotedFileNameWithBlank",
     .batch = pgpOnPath + " PGP.EXE -e \"/home/ann/my notes.txt\" bob\r\n",
     .expectedOut = "[-e]\n[/home/ann/my notes.txt]\n[bob]\n"},
    {.name = "QuotedRedirectionTarget",
     .batch = pgpOnPath + " PGP.EXE -kv > \"key list.txt\"\r\n",
     .expectedFiles = {{"key list.txt", "[-kv]\n"}}},
    {.name = "AdjacentPartsJoinAndEmptyQuotesStay",
     .batch = pgpOnPath + " PGP.EXE \"a b\"c \"\" x\"\"y\r\n",
     .expectedOut = "[a bc]\n[]\n[xy]\n"},
    {.name = "AmpersandIsOrdinary",
     .batch = pgpOnPath + " PGP.EXE a&b & ECHO no\r\n",
     .expectedOut = "[a&b]\n[&]\n[ECHO]\n[no]\n"},
    {.name = "PauseAtEndOfInputContinues",
     .batch = " @ECHO OFF\r\n PAUSE \r\n ECHO after\r\n",
     .expectedOut = "Press any key to continue . . .\nafter\n"},
    {.name = "PauseOutputToNul",
     .batch = " @ECHO OFF\r\n PAUSE > NUL\r\n ECHO after\r\n",
     .expectedOut = "after\n"},
    {.name = "SetReachesProgramEnvironment",
     .batch = pgpOnPath +
              " SET PGPPATH=/home/ann/pgp dir\r\n SET DOSBAT_PROBE=env:PGPPATH\r\n PGP.EXE\r\n",
     .expectedOut = "PGPPATH=/home/ann/pgp dir\n"},
    {.name = "SetValueKeepsQuotesAndTrailingBlanks",
     .batch = pgpOnPath +
              " SET Greeting=\"hi\" > x | y  \r\n SET DOSBAT_PROBE=env:GREETING\r\n PGP.EXE\r\n",
     .expectedOut = "GREETING=\"hi\" > x | y  \n"},
    {.name = "SetEmptyRemovesVariable",
     .batch = pgpOnPath +
              " SET PGPPASS=x\r\n SET PGPPASS=\r\n SET DOSBAT_PROBE=env:PGPPASS\r\n PGP.EXE\r\n",
     .expectedOut = "PGPPASS unset\n"},
    {.name = "SetAloneListsEnvironment",
     .batch = " @ECHO OFF\r\n SET path=%PATH%;{tools};\r\n SET pgppath=/pgp\r\n SET\r\n",
     .expectedOut = "PATH=/usr/bin:/bin:{tools}\nHOME={root}\nLC_ALL=C\nPGPPATH=/pgp\n"},
    {.name = "SetWithoutEqualsIsSyntaxError",
     .batch = " @ECHO OFF\r\n SET NOTHING\r\n ECHO next\r\n",
     .expectedOut = "next\n",
     .expectedErr = "Syntax error\n"},
    {.name = "Expansion",
     .batch =
         " @ECHO OFF\r\n SET Name=ann\r\n ECHO %0 [%1] [%2] [%9] %%name%% %NAME% %UNKNOWN%. 50% "
         "off\r\n",
     .expectedOut = "job.bat [first] [two words] [] %name% ann . 50% off\n",
     .arguments = {"first", "two words"}},
    {.name = "EchoOnShowsPromptAndLine",
     .batch = " ECHO hello\r\n @ECHO OFF\r\n ECHO quiet\r\n ECHO\r\n",
     .expectedOut = "{work}>ECHO hello\nhello\nquiet\nECHO is off\n"},
    {.name = "EchoRedirectedAndDotForBlankLine",
     .batch = " @ECHO OFF\r\n ECHO secret^>text > out.txt\r\n ECHO.>>out.txt\r\n",
     .expectedFiles = {{"out.txt", "secret>text \n\n"}}},
    {.name = "ProgramFailureDoesNotStopBatch",
     .batch = pgpOnPath + " SET DOSBAT_PROBE=exit:3\r\n PGP.EXE -kv\r\n ECHO next\r\n",
     .expectedOut = "[-kv]\nnext\n"},
    {.name = "NestedBatchNamedWithItsFolderRunsAndReturns",
     .batch = " @ECHO OFF\r\n ./SUB.BAT one\r\n ECHO back %1\r\n",
     .expectedOut = "in %0 one\nback top\n",
     .filesBefore = {{"sub.bat", " ECHO in %%0 %1\r\n"}},
     .arguments = {"top"}},
    {.name = "ExitEndsBatch",
     .batch = " @ECHO OFF\r\n ECHO a\r\n EXIT\r\n ECHO b\r\n",
     .expectedOut = "a\n"},
    {.name = "RemAndLabelsDoNothing",
     .batch = " @ECHO OFF\r\n REM > made.txt | nothing\r\n :label\r\n ECHO ok\r\n",
     .expectedOut = "ok\n"},
    {.name = "ChangeDirectoryThenDelete",
     .batch = " @ECHO OFF\r\n CD sub\r\n del x.tmp\r\n CD\r\n cd nowhere\r\n",
     .expectedOut = "{work}/sub\n",
     .expectedErr = "Invalid directory\n",
     .filesBefore = {{"sub/x.tmp", ""}, {"x.tmp", ""}},
     .expectedFiles = {{"x.tmp", ""}},
     .absentFiles = {"sub/x.tmp"}},
    {.name = "DeleteWildcards",
     .batch = " @ECHO OFF\r\n DEL *.tmp\r\n ERASE b?.txt\r\n",
     .filesBefore =
         {{"a.tmp", ""}, {"b.tmp", ""}, {"b1.txt", ""}, {"b22.txt", ""}, {".hidden.tmp", ""}},
     .expectedFiles = {{"b22.txt", ""}, {".hidden.tmp", ""}},
     .absentFiles = {"a.tmp", "b.tmp", "b1.txt"}},
    {.name = "DeleteNothingMatchedIsFileNotFound",
     .batch = " @ECHO OFF\r\n del tavrin$$.tmp\r\n del *.zzz\r\n del\r\n",
     .expectedErr = "File not found\nFile not found\nRequired parameter missing\n"},
    {.name = "CommandsIgnoreCase",
     .batch = " @echo off\r\n set path=%path%;{tools}\r\n pgp.exe -kv\r\n Pause\r\n",
     .expectedOut = "[-kv]\nPress any key to continue . . .\n"},
    {.name = "ProgramGetsNoStrayDescriptors",
     .batch = pgpOnPath + " SET DOSBAT_PROBE=fds\r\n PGP.EXE\r\n PGP.EXE < job.bat | MORE\r\n",
     .expectedOut = "fds=0\nfds=0\n"},
    {.name = "CtrlCEndsProgramNotBatch",
     .batch = pgpOnPath + " SET DOSBAT_PROBE=sigint\r\n PGP.EXE -kv\r\n ECHO after\r\n",
     .expectedOut = "[-kv]\nafter\n"},
};

class BatchText : public testing::TestWithParam<BatchCase> {
 protected:
  Sandbox sandbox;
};

TEST_P(BatchText, LeavesExpectedOutputAndFiles) {
  const BatchCase& batchCase = GetParam();
  for (const auto& [file, bytes] : batchCase.filesBefore) {
    std::filesystem::create_directories((sandbox.work() / file).parent_path());
    sandbox.writeFile(file, bytes);
  }
  for (const std::string& probe : batchCase.probesInRoot) sandbox.installProbe(probe);
  sandbox.writeFile("job.bat", sandbox.fillIn(batchCase.batch));

  std::vector<std::string> arguments{"job.bat"};
  arguments.insert(arguments.end(), batchCase.arguments.begin(), batchCase.arguments.end());
  const DosbatResult result = sandbox.run(arguments);

  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, sandbox.fillIn(batchCase.expectedOut));
  EXPECT_EQ(result.err, batchCase.expectedErr);
  for (const auto& [file, bytes] : batchCase.expectedFiles)
    EXPECT_EQ(sandbox.readFile(file), bytes) << file;
  for (const std::string& file : batchCase.absentFiles)
    EXPECT_FALSE(std::filesystem::exists(sandbox.work() / file)) << file;
}

INSTANTIATE_TEST_SUITE_P(Dosbat, BatchText, testing::ValuesIn(batchCases),
                         [](const auto& row) { return row.param.name; });

// How the front end writes an argument into a batch line: any word with a
// blank or one of " | < > & ^ % goes in double quotes, '%' doubled and an
// embedded '"' written as "^"".
struct HostileCase {
  const char* name;
  std::string word;
};

std::ostream& operator<<(std::ostream& out, const HostileCase& c) { return out << c.name; }

class HostileWord : public testing::TestWithParam<HostileCase> {
 protected:
  Sandbox sandbox;
};

// A text quoted by the runner (a file name, a user ID from a key listing)
// reaches pgp as one argument, exactly, and adds no command, pipe or
// redirection; an empty one adds no argument.
TEST_P(HostileWord, ReachesProgramAsOneArgument) {
  const std::string& word = GetParam().word;
  sandbox.writeFile("job.bat", sandbox.fillIn(pgpOnPath + " PGP.EXE -kv " +
                                              QuoteBatchArgument(word) + " \r\n ECHO done\r\n"));

  const DosbatResult result = sandbox.run({"job.bat"});

  EXPECT_EQ(result.out, "[-kv]\n" + (word.empty() ? "" : "[" + word + "]\n") + "done\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(sandbox.workEntries(), std::vector<std::string>{"job.bat"});
}

INSTANTIATE_TEST_SUITE_P(
    Dosbat, HostileWord,
    testing::Values(
        HostileCase{"UserIdWithAngleBrackets", "Ann Smith <ann@example.org>"},
        HostileCase{"PipeIntoDelete", "x | del *.*"}, HostileCase{"Redirection", "a > made.txt"},
        HostileCase{"InputRedirection", "< job.bat"},
        HostileCase{"AppendingRedirection", ">> made.txt"}, HostileCase{"Ampersand", "a&b"},
        HostileCase{"SecondCommand", "a && ECHO made"}, HostileCase{"Caret", "^"},
        HostileCase{"TwoCarets", "^^"}, HostileCase{"EscapedPipe", "a^|b"},
        HostileCase{"DoubleQuote", "\""}, HostileCase{"TwoDoubleQuotes", "\"\""},
        HostileCase{"QuotedWordAndRedirection", "say \"hi\" > made.txt"},
        HostileCase{"QuoteBreakout", "\" | ECHO made > made.txt \""},
        HostileCase{"TrailingPercent", "100%"}, HostileCase{"VariableName", "%PATH%"},
        HostileCase{"BatchParameter", "%1"}, HostileCase{"TwoPercents", "%%"},
        HostileCase{"PercentsAroundAWord", "50% %PATH"}, HostileCase{"TrailingCaret", "trailing^"},
        HostileCase{"TrailingBlank", "ends with blank "}, HostileCase{"Tabs", "\tTab\tand blank"},
        HostileCase{"Empty", ""}, HostileCase{"LooksLikeAnOption", "-o made.txt"},
        HostileCase{"NonAsciiLetter",
                    "\xc3\xbc"
                    "mlaut 0x1234ABCD"},
        HostileCase{"ParameterModifierAndQuotes", "%~dp0\"^\"%"}),
    [](const auto& row) { return std::string(row.param.name); });

// A batch that cannot be read: one line on standard error naming it, and
// failure, whatever stands in its place.
class UnreadableBatch : public testing::TestWithParam<std::string> {};

TEST_P(UnreadableBatch, IsOneLineOnStandardErrorAndFailure) {
  Sandbox sandbox;
  const std::string& kind = GetParam();
  const std::string name = kind + ".bat";
  if (kind == "directory") std::filesystem::create_directory(sandbox.work() / name);
  const DosbatResult result = sandbox.run({name});
  EXPECT_NE(result.exitCode, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find(name), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
}

INSTANTIATE_TEST_SUITE_P(DosbatFile, UnreadableBatch, testing::Values("missing", "directory"),
                         [](const auto& row) { return row.param; });

TEST(DosbatFile, PauseWithOpenButEmptyInputContinues) {
  Sandbox sandbox;
  sandbox.writeFile("job.bat", " @ECHO OFF\r\n PAUSE\r\n ECHO after\r\n");
  const std::string noInput;
  const DosbatResult result = sandbox.run({"job.bat"}, &noInput);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "Press any key to continue . . .\nafter\n");
}

TEST(DosbatFile, PauseTakesOneByteAndLeavesTheRestToTheProgram) {
  Sandbox sandbox;
  sandbox.writeFile(
      "job.bat", sandbox.fillIn(pgpOnPath + " PAUSE\r\n SET DOSBAT_PROBE=stdin\r\n PGP.EXE\r\n"));
  const std::string input = "xrest\n";
  const DosbatResult result = sandbox.run({"job.bat"}, &input);
  EXPECT_EQ(result.out, "Press any key to continue . . .\nrest\n");
}

bool lockedByOther(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return locked;
}

std::string readUntil(int fd, const std::string& wanted) {
  std::string seen;
  char c = 0;
  while (seen.find(wanted) == std::string::npos && ::read(fd, &c, 1) == 1) seen += c;
  return seen;
}

TEST(DosbatLock, HeldWhilePauseWaitsAndGoneAfterExit) {
  Sandbox sandbox;
  sandbox.writeFile("job.bat", " @ECHO OFF\r\n PAUSE \r\n del tavrin$$.tmp \r\n");
  sandbox.writeFile("tavrin$$.tmp", "");
  int keys = -1;
  int screen = -1;
  const pid_t pid = sandbox.startPiped({"job.bat"}, &keys, &screen);

  EXPECT_EQ(readUntil(screen, "continue . . ."), "Press any key to continue . . .");
  EXPECT_TRUE(lockedByOther(sandbox.work() / "job.bat"));
  EXPECT_TRUE(std::filesystem::exists(sandbox.work() / "tavrin$$.tmp"));

  ASSERT_EQ(::write(keys, "k", 1), 1);
  EXPECT_EQ(readUntil(screen, "\x04"), "\n");  // the rest, up to end of output
  ::close(keys);
  ::close(screen);
  EXPECT_EQ(Sandbox::waitForExit(pid), 0);
  EXPECT_FALSE(lockedByOther(sandbox.work() / "job.bat"));
  EXPECT_FALSE(std::filesystem::exists(sandbox.work() / "tavrin$$.tmp"));
}

// "> file" while the program still runs: the old file stays readable as it
// was, the new output goes into an owner-only file beside it, which takes
// its place whole when the program ends.
TEST(DosbatRedirection, ReaderSeesTheOldFileUntilTheNewOneIsWhole) {
  Sandbox sandbox;
  sandbox.writeFile("pgpkeys.tab", "old listing\n");
  ::chmod((sandbox.work() / "pgpkeys.tab").c_str(), 0640);
  sandbox.writeFile("job.bat",
                    sandbox.fillIn(pgpOnPath + " SET DOSBAT_PROBE=stdin\r\n"
                                               " PGP.EXE -kv > pgpkeys.tab \r\n ECHO done\r\n"));
  int keys = -1;
  int screen = -1;
  const pid_t pid = sandbox.startPiped({"job.bat"}, &keys, &screen);

  ASSERT_EQ(::write(keys, "half a listing", 14), 14);
  // dosbat makes the temporary file before it starts the program, which
  // now waits for the rest of its input.
  std::filesystem::path temporary;
  while (temporary.empty()) {
    for (const std::string& name : sandbox.workEntries())
      if (name.starts_with("pgpkeys.tab.")) temporary = sandbox.work() / name;
  }
  EXPECT_EQ(sandbox.readFile("pgpkeys.tab"), "old listing\n");
  EXPECT_EQ(std::filesystem::status(temporary).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  ASSERT_EQ(::write(keys, ", then the rest\n", 16), 16);
  ::close(keys);
  EXPECT_EQ(readUntil(screen, "\x04"), "done\n");
  ::close(screen);
  EXPECT_EQ(Sandbox::waitForExit(pid), 0);
  EXPECT_EQ(sandbox.readFile("pgpkeys.tab"), "[-kv]\nhalf a listing, then the rest\n");
  EXPECT_EQ(std::filesystem::status(sandbox.work() / "pgpkeys.tab").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
  EXPECT_EQ(sandbox.workEntries(), (std::vector<std::string>{"job.bat", "pgpkeys.tab"}));
}

// A program that never ran, or was ended by a signal, leaves the old file.
TEST(DosbatRedirection, CommandThatDidNotRunLeavesTheOldFile) {
  const struct {
    const char* name;
    std::string batch;
    std::string program;  // replaces tools/pgp when given
    std::string err;
  } cases[] = {
      {"NotFound", " @ECHO OFF\r\n PGP.EXE -kv > keys.txt\r\n", "", "Bad command or file name\n"},
      {"NotRunnable", pgpOnPath + " PGP.EXE -kv > keys.txt\r\n", "not a program\n",
       "Bad command or file name\n"},
      {"EndedBySignal", pgpOnPath + " SET DOSBAT_PROBE=signal:9\r\n PGP.EXE -kv > keys.txt\r\n", "",
       ""},
      {"InPipe", pgpOnPath + " PGP.EXE -kv | FROB > keys.txt\r\n", "",
       "Bad command or file name\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sandbox;
    if (!c.program.empty()) {
      std::ofstream(sandbox.tools() / "pgp", std::ios::trunc) << c.program;
      ::chmod((sandbox.tools() / "pgp").c_str(), 0755);
    }
    sandbox.writeFile("keys.txt", "old listing\n");
    sandbox.writeFile("job.bat", sandbox.fillIn(c.batch));
    const DosbatResult result = sandbox.run({"job.bat"});
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(sandbox.readFile("keys.txt"), "old listing\n");
    EXPECT_EQ(sandbox.workEntries(), (std::vector<std::string>{"job.bat", "keys.txt"}));
  }
}

TEST(DosbatRedirection, LinkedTargetIsReplacedAndTheLinkStays) {
  Sandbox sandbox;
  std::filesystem::create_directory(sandbox.work() / "real");
  sandbox.writeFile("real/list.tab", "old\n");
  std::filesystem::create_symlink("real/list.tab", sandbox.work() / "pgpkeys.tab");
  sandbox.writeFile("job.bat", sandbox.fillIn(pgpOnPath + " PGP.EXE -kv > pgpkeys.tab\r\n"));
  EXPECT_EQ(sandbox.run({"job.bat"}).err, "");
  EXPECT_TRUE(std::filesystem::is_symlink(sandbox.work() / "pgpkeys.tab"));
  EXPECT_EQ(sandbox.readFile("real/list.tab"), "[-kv]\n");
  EXPECT_EQ(sandbox.workEntries(), (std::vector<std::string>{"job.bat", "pgpkeys.tab", "real"}));
}

// The console window closes while a program of the job waits: the
// terminal hangs up, and dosbat ends the program (here one that ignores
// hang-ups in a process group of its own, so only dosbat can end it), runs
// no further line and exits; the semaphore stays, so the job counts as not
// finished.
TEST(DosbatHangup, EndsEveryProgramOfTheJobAndStops) {
  const std::string tail = " PAUSE \r\n del tavrin$$.tmp \r\n";
  const struct {
    const char* name;
    std::string batch;
  } cases[] = {
      {"Program", pgpOnPath + " SET DOSBAT_PROBE=stubborn\r\n PGP.EXE -kv\r\n" + tail},
      {"PipeIntoMore", pgpOnPath + " SET DOSBAT_PROBE=stubborn\r\n PGP.EXE -kvc | more\r\n" + tail},
      {"Pause", " @ECHO OFF\r\n ECHO waiting > stubborn.pid\r\n" + tail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sandbox;
    sandbox.writeFile("tavrin$$.tmp", "");
    sandbox.writeFile("job.bat", sandbox.fillIn(c.batch));
    int terminal = -1;
    const pid_t pid = sandbox.startOnTerminal({"job.bat"}, &terminal);
    const auto pidFile = sandbox.work() / "stubborn.pid";
    if (!Sandbox::waitUntil([&pidFile] { return std::filesystem::exists(pidFile); })) {
      Sandbox::stop(pid);
      ::close(terminal);
      FAIL() << "the job never got as far as its stubborn program";
    }
    const int program = std::atoi(sandbox.readFile("stubborn.pid").c_str());

    ::close(terminal);  // the window closes

    EXPECT_EQ(Sandbox::waitForExit(pid), 128 + SIGHUP);
    if (program > 0) {
      EXPECT_NE(::kill(program, 0), 0);
      EXPECT_EQ(errno, ESRCH);
    }
    EXPECT_TRUE(std::filesystem::exists(sandbox.work() / "tavrin$$.tmp"));
  }
}

// Whoever started dosbat learns, from the file DOSBAT_REPORT names, which
// program of which line started and how it ended, the result it stated, or
// why it could not be started; the programs never see the report's name.
TEST(DosbatReport, EveryProgramOfEveryLineIsReported) {
  Sandbox sandbox;
  sandbox.writeFile("report", "");
  sandbox.addEnvironment("DOSBAT_REPORT=" + (sandbox.work() / "report").string());
  std::filesystem::create_directories(sandbox.root() / "denied");
  std::ofstream(sandbox.root() / "denied" / "pgp") << "#!/bin/sh\n";
  std::filesystem::create_directories(sandbox.root() / "garbage");
  std::ofstream(sandbox.root() / "garbage" / "frob") << "not a program\n";
  ::chmod((sandbox.root() / "garbage" / "frob").c_str(), 0755);
  sandbox.writeFile("job.bat", sandbox.fillIn(" @ECHO OFF\r\n PGP.EXE -kv\r\n"
                                              " SET PATH=%PATH%;{root}/denied;{root}/garbage\r\n"
                                              " PGP.EXE -kv\r\n FROB a | MORE\r\n"
                                              " SET PATH=%PATH%;{tools}\r\n"
                                              " SET DOSBAT_PROBE=env:DOSBAT_REPORT\r\n"
                                              " PGP.EXE -kv\r\n"
                                              " SET DOSBAT_PROBE=result\r\n"
                                              " PGP.EXE -e x\r\n"
                                              " SET DOSBAT_PROBE=fds\r\n"
                                              " pgp | MORE\r\n"
                                              " SET DOSBAT_PROBE=exit:3\r\n"
                                              " PGP.EXE\r\n"
                                              " SET DOSBAT_PROBE=signal:15\r\n"
                                              " PGP.EXE\r\n"));
  const DosbatResult result = sandbox.run({"job.bat"});
  EXPECT_EQ(result.err,
            "Bad command or file name\nBad command or file name\n"
            "Bad command or file name\n");
  EXPECT_EQ(result.out, "[-kv]\nDOSBAT_REPORT unset\n[-e]\n[x]\nfds=1\n");
  EXPECT_EQ(sandbox.readFile("report"),
            "failed 2 PGP.EXE: not found\n"
            "failed 4 PGP.EXE: Permission denied\n"
            "failed 5 FROB: Exec format error\n"
            "started 8 PGP.EXE\nended 8 exit=0 PGP.EXE\n"
            "started 10 PGP.EXE\nended 10 exit=0 PGP.EXE\nresult 10 0 Wrote ?]0;title?'x'.\n"
            "started 12 pgp\nended 12 exit=0 pgp\n"
            "started 14 PGP.EXE\nended 14 exit=3 PGP.EXE\n"
            "started 16 PGP.EXE\nended 16 signal=15 PGP.EXE\n");
}

// A pass phrase handed to dosbat through PGPPASSFD reaches each program
// through a pipe of its own, never through its arguments or environment;
// dosbat itself reads it once and keeps it from core files.
TEST(DosbatPassPhrase, EachProgramReadsTheLineFromAPipeOfItsOwn) {
  Sandbox sandbox;
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const std::string phrase = "s3cret \"phr\u00e4se\" %PATH% | x";
  ASSERT_EQ(::write(ends[1], (phrase + "\nnot this\n").data(), phrase.size() + 10),
            static_cast<ssize_t>(phrase.size() + 10));
  ::close(ends[1]);
  sandbox.giveDescriptor(ends[0]);
  sandbox.addEnvironment("PGPPASSFD=3");
  sandbox.writeFile("job.bat", sandbox.fillIn(pgpOnPath + " SET DOSBAT_PROBE=passfd\r\n"
                                                          " PGP.EXE -c a\r\n PGP.EXE -c b\r\n"
                                                          " ECHO %PGPPASSFD%\r\n"));
  const DosbatResult result = sandbox.run({"job.bat"});
  ::close(ends[0]);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  const std::string each = "pass=[" + phrase + "]\nlimit=[0                    0]\n";
  // Not in dosbat's own environment either: %PGPPASSFD% is empty.
  EXPECT_EQ(result.out, "[-c]\n[a]\n" + each + "[-c]\n[b]\n" + each + "ECHO is off\n");
}

TEST(DosbatPassPhrase, ALineThatCannotBeHadStopsTheBatch) {
  const struct {
    const char* name;
    std::string given, error;
  } cases[] = {
      {"TooLong", std::string(5000, 'x') + "\n",
       "dosbat: the line of PGPPASSFD is longer than 4095 bytes\n"},
      {"NoDescriptor", "", "dosbat: cannot read PGPPASSFD: Bad file descriptor\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sandbox;
    int ends[2] = {-1, -1};
    if (!c.given.empty()) {
      ASSERT_EQ(::pipe(ends), 0);
      ASSERT_EQ(::write(ends[1], c.given.data(), c.given.size()),
                static_cast<ssize_t>(c.given.size()));
      ::close(ends[1]);
      sandbox.giveDescriptor(ends[0]);
    }
    sandbox.addEnvironment("PGPPASSFD=3");
    sandbox.writeFile("job.bat", sandbox.fillIn(pgpOnPath + " PGP.EXE -c a\r\n"));
    const DosbatResult result = sandbox.run({"job.bat"});
    if (ends[0] >= 0) ::close(ends[0]);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, c.error);
    EXPECT_EQ(result.out, "");
  }
}

// SIGUSR1 asks dosbat to start nothing more: the program running finishes,
// no further line runs (so the semaphore stays) and dosbat ends.
TEST(DosbatStop, RunningProgramFinishesAndNoFurtherLineRuns) {
  Sandbox sandbox;
  sandbox.writeFile("tavrin$$.tmp", "");
  sandbox.writeFile("job.bat", sandbox.fillIn(pgpOnPath + " SET DOSBAT_PROBE=wait\r\n"
                                                          " PGP.EXE first\r\n PGP.EXE second\r\n"
                                                          " del tavrin$$.tmp\r\n"));
  const int output = ::open((sandbox.root() / "out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  const pid_t pid = sandbox.start({"job.bat"}, -1, output, STDERR_FILENO);
  ::close(output);
  const auto waiting = [&sandbox] {
    for (const std::string& name : sandbox.workEntries())
      if (name.starts_with("waiting.")) return true;
    return false;
  };
  if (!Sandbox::waitUntil(waiting)) {
    Sandbox::stop(pid);
    FAIL() << "the first program never started";
  }
  ASSERT_EQ(::kill(pid, SIGUSR1), 0);
  sandbox.writeFile("go", "");
  EXPECT_EQ(Sandbox::waitForExit(pid), 128 + SIGUSR1);
  std::ifstream out(sandbox.root() / "out");
  const std::string printed{std::istreambuf_iterator<char>(out), {}};
  EXPECT_EQ(printed, "[first]\n");
  EXPECT_TRUE(std::filesystem::exists(sandbox.work() / "tavrin$$.tmp"));
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// With --parallel=N consecutive plain program lines run at the same time,
// at most N of them; any other line waits until they have all ended.
TEST(DosbatParallel, ConsecutiveProgramLinesRunTogetherAndOtherLinesWait) {
  const struct {
    int runs;
    size_t together;  // programs that get to wait for "go" at the same time
  } cases[] = {{3, 3}, {2, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.runs);
    Sandbox sandbox;
    sandbox.writeFile("report", "");
    sandbox.addEnvironment("DOSBAT_REPORT=" + (sandbox.work() / "report").string());
    sandbox.writeFile("job.bat",
                      sandbox.fillIn(pgpOnPath + " SET DOSBAT_PROBE=wait\r\n"
                                                 " PGP.EXE a\r\n PGP.EXE b\r\n PGP.EXE c\r\n"
                                                 " ECHO after\r\n"));
    const int output =
        ::open((sandbox.root() / "out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const pid_t pid = sandbox.start({"--parallel=" + std::to_string(c.runs), "job.bat"}, -1, output,
                                    STDERR_FILENO);
    ::close(output);
    const auto waiting = [&sandbox] {
      size_t count = 0;
      for (const std::string& name : sandbox.workEntries()) count += name.starts_with("waiting.");
      return count;
    };
    const auto starts = [&sandbox] {
      const std::string report = sandbox.readFile("report");
      size_t count = 0;
      for (size_t at = report.find("started "); at != std::string::npos;
           at = report.find("started ", at + 1))
        ++count;
      return count;
    };
    // None of them ends before "go", so no further one can start meanwhile.
    if (!Sandbox::waitUntil([&] { return waiting() >= c.together && starts() >= c.together; })) {
      Sandbox::stop(pid);
      FAIL() << waiting() << " of " << c.together << " programs started together";
    }
    EXPECT_EQ(waiting(), c.together);
    EXPECT_EQ(starts(), c.together) << sandbox.readFile("report");
    sandbox.writeFile("go", "");
    EXPECT_EQ(Sandbox::waitForExit(pid), 0);
    std::ifstream out(sandbox.root() / "out");
    const std::string printed{std::istreambuf_iterator<char>(out), {}};
    EXPECT_TRUE(printed.ends_with("after\n")) << printed;
    for (const char* each : {"[a]\n", "[b]\n", "[c]\n"}) EXPECT_TRUE(contains(printed, each));
    for (const char* line : {"4", "5", "6"})
      EXPECT_TRUE(contains(sandbox.readFile("report"), std::string("ended ") + line + " exit=0"));
  }
}

TEST(DosbatParallel, AnOptionItDoesNotKnowIsRefused) {
  for (const char* option : {"--parallel=0", "--parallel=257", "--parallel=x", "--jobs=2"}) {
    Sandbox sandbox;
    sandbox.writeFile("job.bat", " ECHO ran\r\n");
    const DosbatResult result = sandbox.run({option, "job.bat"});
    EXPECT_EQ(result.exitCode, 2) << option;
    EXPECT_EQ(result.err, "usage: dosbat [--parallel=N] FILE [ARGUMENTS...]\n");
    EXPECT_EQ(result.out, "");
  }
}

// On a terminal of 5 rows MORE shows 4 at a time; "line 2" is long enough to
// take two of them.
TEST(DosbatMore, PagesOnTerminalAndWaitsForKeys) {
  Sandbox sandbox;
  std::string lines = "line 1\nline 2 xxxxxxxxxxxxxxxxxxxx\n";
  for (int i = 3; i <= 10; ++i) lines += "line " + std::to_string(i) + '\n';
  sandbox.writeFile("lines.txt", lines);
  sandbox.writeFile("job.bat", " @ECHO OFF\r\n MORE < lines.txt\r\n ECHO end\r\n");
  int terminal = -1;
  int programSide = -1;
  winsize size{};
  size.ws_row = 5;
  size.ws_col = 20;
  ASSERT_EQ(::openpty(&terminal, &programSide, nullptr, nullptr, &size), 0);
  const pid_t pid = sandbox.start({"job.bat"}, programSide, programSide, STDERR_FILENO);
  ::close(programSide);

  const std::string page1 = readUntil(terminal, "-- More --");
  EXPECT_TRUE(contains(page1, "line 3")) << page1;
  EXPECT_FALSE(contains(page1, "line 4")) << page1;
  ASSERT_EQ(::write(terminal, " ", 1), 1);
  const std::string page2 = readUntil(terminal, "-- More --");
  EXPECT_TRUE(contains(page2, "line 4") && contains(page2, "line 7")) << page2;
  EXPECT_FALSE(contains(page2, "line 8")) << page2;
  ASSERT_EQ(::write(terminal, " ", 1), 1);
  const std::string rest = readUntil(terminal, "end");
  EXPECT_TRUE(contains(rest, "line 10")) << rest;
  EXPECT_FALSE(contains(rest, "-- More --")) << rest;

  EXPECT_EQ(Sandbox::waitForExit(pid), 0);
  ::close(terminal);
}

}  // namespace
