// pgp on a real terminal: pass phrases and answers typed into a
// pseudo-terminal, and what an interruption there leaves behind.

#include "pgp_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <functional>
#include <sstream>
#include <thread>

namespace pgptest {
namespace {

class OnTerminal : public PgpCommands {
 protected:
  TerminalSession session(std::vector<std::string> args,
                          std::map<std::string, std::string> env = {}) const {
    args.insert(args.begin(), PGP_PROGRAM);
    env.emplace("PGPPATH", home_->dir().string());
    return TerminalSession(args, env, work_);
  }
};

std::map<std::string, std::string> filesIn(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir))
    files[entry.path().filename().string()] =
        entry.is_fifo() ? "(named pipe)" : ReadFile(entry.path());
  return files;
}

// Processes working in dir: gpg runs there, as pgp started it.
std::vector<std::string> processesIn(const fs::path& dir) {
  std::vector<std::string> found;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    std::error_code error;
    if (fs::read_symlink(entry.path() / "cwd", error) == dir)
      found.push_back(ReadFile(entry.path() / "cmdline"));
  }
  return found;
}

// The first child of a process, once it has one; 0 while it has none.
// A child of parent: the first one found, or the first named `name`
// (pgp's gpg, not a helper it starts before).
pid_t childOf(pid_t parent, const std::string& name = {}) {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
    const std::string stat = ReadFile(entry.path() / "stat");
    const size_t end = stat.rfind(')');
    if (end == std::string::npos) continue;
    std::istringstream fields(stat.substr(end + 2));
    std::string state;
    pid_t ppid = 0;
    fields >> state >> ppid;
    if (ppid == parent && (name.empty() || stat.find("(" + name + ")") != std::string::npos))
      return static_cast<pid_t>(std::stol(entry.path().filename().string()));
  }
  return 0;
}

// What a process has written so far, in bytes.
long long bytesWritten(pid_t pid) {
  std::istringstream io(ReadFile("/proc/" + std::to_string(pid) + "/io"));
  for (std::string name; io >> name;) {
    long long value = 0;
    io >> value;
    if (name == "wchar:") return value;
  }
  return -1;
}

bool hasEnded(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t end = stat.rfind(')');
  return end == std::string::npos || stat.compare(end + 2, 1, "Z") == 0;
}

// Pinentry programs that gpg's agent for home started: pgp must never leave one behind.
std::vector<pid_t> pinentriesOf(const fs::path& home) {
  std::vector<pid_t> agents, found;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
    const std::string comm = ReadFile(entry.path() / "comm");
    std::string cmdline = ReadFile(entry.path() / "cmdline");
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    if (comm.rfind("gpg-agent", 0) == 0 && has(cmdline, home.string()))
      agents.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
  }
  for (pid_t agent : agents)
    for (pid_t child = childOf(agent); child; child = 0)
      if (ReadFile("/proc/" + std::to_string(child) + "/comm").rfind("pinentry", 0) == 0)
        found.push_back(child);
  return found;
}

// pgp asks for the pass phrase itself, naming the key, as PGP 2.6 did; with
// +showpass the typing is shown. The typed phrase makes the signature.
struct PromptCase {
  const char* name;
  std::vector<std::string> args;
  bool typingShown;
};

void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.name; }

class PromptOnTerminal : public OnTerminal, public testing::WithParamInterface<PromptCase> {};

TEST_P(PromptOnTerminal, PassPhraseTypedAtPgpsPromptSigns) {
  const PromptCase& c = GetParam();
  TerminalSession pgp = session(c.args);
  ASSERT_TRUE(pgp.started());
  const std::string shown = pgp.waitFor("Enter pass phrase: ");
  EXPECT_TRUE(
      has(shown, "\"Alice Example <alice@example.org>\" (key ID " + shortId(aliceId_) + ")"))
      << shown;
  pgp.type(alicePass + "\n");
  if (c.typingShown) {
    EXPECT_TRUE(pgp.shows(alicePass)) << "+showpass shows the typing";
  }
  EXPECT_EQ(pgp.finish(), 0);
  const Outcome checked = home_->gpg({"--output", "-", "--decrypt", (work_ / "note.pgp").string()});
  EXPECT_TRUE(has(checked.out, "[GNUPG:] GOODSIG " + aliceId_)) << checked.out << checked.err;
}

INSTANTIATE_TEST_SUITE_P(PassPhrase, PromptOnTerminal,
                         testing::Values(PromptCase{"hidden", {"-s", "note.txt"}, false},
                                         PromptCase{
                                             "showpass", {"-s", "+showpass", "note.txt"}, true}),
                         [](const auto& row) { return std::string(row.param.name); });

// The console window closed at the pass phrase prompt: nothing of the job
// goes on (no gpg, no pinentry on the vanished terminal), and the next job
// asks at once.
TEST_F(OnTerminal, HangUpAtThePassPhrasePromptEndsTheJob) {
  TerminalSession first = session({"-s", "note.txt"});
  ASSERT_TRUE(first.shows("Enter pass phrase: "));
  EXPECT_EQ(first.hangUp(), 6);
  EXPECT_EQ(processesIn(work_), std::vector<std::string>());
  EXPECT_EQ(pinentriesOf(home_->dir()), std::vector<pid_t>());
  EXPECT_FALSE(fs::exists(work_ / "note.pgp"));

  TerminalSession next = session({"-s", "note.txt"});
  ASSERT_TRUE(next.shows("Enter pass phrase: "));
  next.type(alicePass + "\n");
  EXPECT_EQ(next.finish(), 0);
  EXPECT_TRUE(fs::exists(work_ / "note.pgp"));
}

// A wrong pass phrase typed at the terminal may be typed again, up to three
// tries; each try starts the work afresh, and a job that failed leaves nothing.
struct RetryCase {
  const char* name;
  std::vector<std::string> make;  // gpg's arguments making the input (as Alice); none: note.txt
  std::vector<std::string> args;
  std::vector<std::string> typed;  // at each "Enter pass phrase: "
  int exitCode;
  std::string output;  // the file written, or that must not exist
};

class RetryOnTerminal : public OnTerminal, public testing::WithParamInterface<RetryCase> {};

TEST_P(RetryOnTerminal, AsksAgainAfterAWrongPassPhrase) {
  const RetryCase& c = GetParam();
  if (!c.make.empty()) {
    std::vector<std::string> make = {"--pinentry-mode", "loopback", "--passphrase",
                                     alicePass,         "-u",       aliceId_};
    make.insert(make.end(), c.make.begin(), c.make.end());
    ASSERT_EQ(home_->gpg(make, work_).exitCode, 0);
  }
  TerminalSession pgp = session(c.args);
  for (size_t i = 0; i < c.typed.size(); ++i) {
    const std::string shown = pgp.waitFor("Enter pass phrase: ");
    ASSERT_TRUE(has(shown, "Enter pass phrase: ")) << "try " << i + 1 << shown;
    if (i > 0) {
      EXPECT_TRUE(has(shown, "Error:  Bad pass phrase.")) << shown;
    }
    pgp.type(c.typed[i] + "\n");
  }
  const std::string rest = pgp.waitFor(std::string(1, '\0'));
  EXPECT_FALSE(has(rest, "Enter pass phrase: ")) << "asked once more than expected: " << rest;
  EXPECT_EQ(pgp.finish(), c.exitCode) << rest;
  EXPECT_EQ(fs::exists(work_ / c.output), c.exitCode == 0) << rest;
  for (const fs::directory_entry& entry : fs::directory_iterator(work_))
    EXPECT_FALSE(has(entry.path().filename().string(), ".pgp-")) << entry.path();
}

const std::vector<std::string> symmetric = {"--passphrase", "dir secret", "-c",
                                            "-o",           "c.pgp",      "note.txt"};

INSTANTIATE_TEST_SUITE_P(
    Tries, RetryOnTerminal,
    testing::Values(
        RetryCase{
            "signing_second_try", {}, {"-s", "note.txt"}, {"wrong", alicePass}, 0, "note.pgp"},
        RetryCase{"signing_third_try",
                  {},
                  {"-sa", "+armor_version=2.6.2", "note.txt"},
                  {"wrong", "also wrong", alicePass},
                  0,
                  "note.asc"},
        RetryCase{"signing_three_wrong",
                  {},
                  {"-es", "note.txt", "bob"},
                  {"wrong", "wrong", "wrong"},
                  20,
                  "note.pgp"},
        RetryCase{"decrypting_second_try",
                  {"-r", "alice", "-o", "msg.pgp", "-e", "note.txt"},
                  {"msg.pgp", "-o", "plain"},
                  {"wrong", alicePass},
                  0,
                  "plain"},
        RetryCase{"decrypting_conventional_three_wrong",
                  symmetric,
                  {"c.pgp", "-o", "plain"},
                  {"wrong", "wrong", "wrong"},
                  32,
                  "plain"},
        RetryCase{"separating_signature_second_try",
                  {"-r", "alice", "-o", "msg.pgp", "-es", "note.txt"},
                  {"-b", "msg.pgp"},
                  {"wrong", alicePass},
                  0,
                  "msg.sig"}),
    [](const auto& row) { return std::string(row.param.name); });

// A named pipe can be read only once (directory encryption hands its
// passphrase to pgp so): after a wrong pass phrase pgp does not start the
// work again, which would wait for ever for a second writer, but ends with
// the error and writes nothing.
TEST_F(OnTerminal, InputReadableOnlyOnceIsNotTriedAgain) {
  const fs::path pipe = work_ / "pass w\u00f6rd.txt";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::thread feeder([&pipe] {
    const int fd = open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    (void)!write(fd, "the passphrase\n", 15);
    close(fd);
  });
  TerminalSession pgp = session({"-esw", pipe.filename().string(), "bob"});
  ASSERT_TRUE(pgp.shows("Enter pass phrase: "));
  pgp.type("wrong\n");
  const std::string rest = pgp.waitFor(std::string(1, '\0'));
  EXPECT_FALSE(has(rest, "Enter pass phrase: ")) << "asked again: " << rest;
  if (!processesIn(work_).empty()) pgp.signal(SIGKILL);  // waiting to read the pipe again
  EXPECT_EQ(pgp.finish(), 20) << rest;
  feeder.join();
  EXPECT_FALSE(fs::exists(work_ / "pass w\u00f6rd.pgp"));
  EXPECT_TRUE(fs::is_fifo(pipe)) << "the input is kept when the work failed";
}

// This test's children may dump cores of any size while it lives.
class CoreDumpsAllowed {
 public:
  CoreDumpsAllowed() {
    getrlimit(RLIMIT_CORE, &saved_);
    rlimit unlimited = saved_;
    unlimited.rlim_cur = saved_.rlim_max;
    allowed_ = saved_.rlim_max != 0 && setrlimit(RLIMIT_CORE, &unlimited) == 0;
  }
  ~CoreDumpsAllowed() { setrlimit(RLIMIT_CORE, &saved_); }
  bool allowed() const { return allowed_; }

 private:
  rlimit saved_{};
  bool allowed_ = false;
};

std::vector<fs::path> coreFilesIn(const fs::path& dir) {
  std::vector<fs::path> cores;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().rfind("core", 0) == 0) cores.push_back(entry.path());
  return cores;
}

// Whether a crash in dir leaves a core file there: the kernel may hand cores
// to a collector instead, and then no test here can see one.
bool crashesLeaveCoresIn(const fs::path& dir) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    std::signal(SIGSEGV, SIG_DFL);
    std::raise(SIGSEGV);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const std::vector<fs::path> cores = coreFilesIn(dir);
  for (const fs::path& core : cores) fs::remove(core);
  return WIFSIGNALED(status) && WCOREDUMP(status) && !cores.empty();
}

// "Max core file size  0  0  bytes": the soft and the hard limit of a process.
std::string coreLimits(pid_t pid) {
  std::istringstream limits(ReadFile("/proc/" + std::to_string(pid) + "/limits"));
  for (std::string line; std::getline(limits, line);)
    if (line.rfind("Max core file size", 0) == 0) {
      std::istringstream values(line.substr(18));
      std::string soft, hard;
      values >> soft >> hard;
      return soft + " " + hard;
    }
  return "not found";
}

// pgp holds the pass phrase typed so far; a crash then must not leave it on disk.
TEST_F(OnTerminal, CrashWhileHoldingAPassPhraseLeavesNoCore) {
  CoreDumpsAllowed cores;
  const bool observable = cores.allowed() && crashesLeaveCoresIn(work_);
  TerminalSession pgp = session({"-c", "+showpass", "note.txt"});
  ASSERT_TRUE(pgp.shows("Enter pass phrase: "));
  const std::string phrase = "a phrase held in memory";
  pgp.type(phrase + "\n");
  ASSERT_TRUE(pgp.shows("Enter same pass phrase again: "));
  EXPECT_EQ(coreLimits(pgp.pid()), "0 0") << "pgp gives itself no room for a core";
  pgp.signal(SIGSEGV);
  pgp.finish();
  if (!observable) GTEST_SKIP() << "cores of crashes here go to a collector, not to the directory";
  EXPECT_EQ(coreFilesIn(work_), std::vector<fs::path>());
  for (const fs::directory_entry& entry : fs::directory_iterator(work_))
    EXPECT_FALSE(has(ReadFile(entry.path()), phrase)) << entry.path();
}

// The console shows a hostile user ID escaped: nothing of it drives the terminal.
TEST_F(OnTerminal, HostileUserIdCannotDriveTheConsole) {
  GnuPGHome other;
  other.makeKey(hostileUserId, "mallory pass");
  TerminalSession pgp({PGP_PROGRAM, "-kv"}, {{"PGPPATH", other.dir().string()}}, work_);
  const std::string shown = pgp.waitFor("1 matching key found.");
  EXPECT_TRUE(has(shown, hostileShown)) << shown;
  EXPECT_EQ(shown.find_first_of("\x1b\x07"), std::string::npos) << shown;
  EXPECT_EQ(pgp.finish(), 0);
}

// Answers -kg's questions as each is shown: the kind of key, the user ID,
// the pass phrase and its repetition.
void answerKeyGeneration(TerminalSession& made, const std::string& kind, const std::string& userId,
                         const std::string& phrase, const std::string& again) {
  ASSERT_TRUE(made.shows("Choose 1, 2 or 3, or enter a number of RSA bits (1024 to 4096): "));
  made.type(kind + "\n");
  ASSERT_TRUE(made.shows("Enter a user ID for your public key: "));
  made.type(userId + "\n");
  ASSERT_TRUE(made.shows("Enter pass phrase: "));
  made.type(phrase + "\n");
  ASSERT_TRUE(made.shows("Enter same pass phrase again: "));
  made.type(again + "\n");
}

// -kg asks as PGP 2.6 asked: the kind of key, the user ID, the pass phrase twice.
TEST_F(OnTerminal, KeyGenerationAsksThePgpQuestions) {
  GnuPGHome other;
  const std::map<std::string, std::string> env = {{"PGPPATH", other.dir().string()}};
  TerminalSession made({PGP_PROGRAM, "-kg"}, env, work_);
  answerKeyGeneration(made, "1", "Gina Example <gina@example.org>", "gina pass", "gina pass");
  EXPECT_TRUE(made.shows("Key generation completed: key ID "));
  EXPECT_EQ(made.finish(), 0);
  const Outcome listed = run({PGP_PROGRAM, "-kv"}, env, work_);
  EXPECT_TRUE(has(listed.out, "Gina Example <gina@example.org>\n1 matching key found.\n"))
      << listed.out;
  // The pass phrase protects it: signing with it works with that phrase only.
  EXPECT_EQ(
      run({PGP_PROGRAM, "-s", "+batchmode", "note.txt", "-z", "gina pass"}, env, work_).exitCode,
      0);

  TerminalSession mistyped({PGP_PROGRAM, "-kg"}, env, work_);
  answerKeyGeneration(mistyped, "2", "Hal <hal@example.org>", "one", "another");
  EXPECT_TRUE(mistyped.shows("Pass phrases were different"));
  EXPECT_EQ(mistyped.finish(), 10);
  EXPECT_FALSE(has(run({PGP_PROGRAM, "-kv"}, env, work_).out, "Hal"));
}

// -kg protects the new key with the pass phrase typed, never with PGPPASS's or -z's.
TEST_F(OnTerminal, KeyGenerationTakesNoGivenPassPhrase) {
  GnuPGHome other("/tmp/pgp new kéy ring-XXXXXX");
  const std::map<std::string, std::string> env = {{"PGPPATH", other.dir().string()},
                                                  {"PGPPASS", "pgppass value"}};
  TerminalSession made({PGP_PROGRAM, "-kg", "-z", "z value"}, env, work_);
  answerKeyGeneration(made, "1", "Ida Exämple <ida@example.org>", "typed pass", "typed pass");
  EXPECT_TRUE(made.shows("Key generation completed: key ID "));
  EXPECT_EQ(made.finish(), 0);
  for (const char* given : {"pgppass value", "z value"})
    EXPECT_NE(run({PGP_PROGRAM, "-s", "+batchmode", "note.txt", "-z", given}, env, work_).exitCode,
              0)
        << given;
  EXPECT_EQ(
      run({PGP_PROGRAM, "-s", "+batchmode", "note.txt", "-z", "typed pass"}, env, work_).exitCode,
      0);
}

// A "no" ends with the code of the command that did not happen, as PGP 2.6.2 ended.
struct OverwriteCase {
  const char* name;
  std::vector<std::string> args;
  std::string target;
  std::string answer;
  int exitCode;
  bool replaced = false;  // by a file gpg decrypts for Bob
};

class OverwriteOnTerminal : public OnTerminal, public testing::WithParamInterface<OverwriteCase> {};

TEST_P(OverwriteOnTerminal, AsksAndDoesAsTold) {
  const OverwriteCase& c = GetParam();
  ASSERT_EQ(pgpAsAlice({"-e", "note.txt", "bob", "-o", "to-bob.pgp"}).exitCode, 0);
  ASSERT_EQ(pgp({"-c", "note.txt", "-o", "secret.pgp", "-z", "secret"}).exitCode, 0);
  spit(work_ / c.target, "precious");
  TerminalSession pgp = session(c.args, {{"PGPPASS", bobPass}});
  ASSERT_TRUE(pgp.shows("Output file '" + c.target + "' already exists.  Overwrite (y/N)? "));
  pgp.type(c.answer + "\n");
  EXPECT_EQ(pgp.finish(), c.exitCode);
  if (c.replaced)
    EXPECT_EQ(gpgDecrypt(c.target, bobPass).exitCode, 0);
  else
    EXPECT_EQ(ReadFile(work_ / c.target), "precious");
}

const std::vector<std::string> encryptToBob = {"-e", "note.txt", "bob"};

INSTANTIATE_TEST_SUITE_P(
    Answers, OverwriteOnTerminal,
    testing::Values(
        OverwriteCase{"yes", encryptToBob, "note.pgp", "y", 0, true},
        OverwriteCase{"no", encryptToBob, "note.pgp", "n", 21},
        OverwriteCase{"default_is_no", encryptToBob, "note.pgp", "", 21},
        OverwriteCase{"no_signing", {"-sb", "note.txt"}, "note.sig", "n", 20},
        OverwriteCase{"no_conventional", {"-c", "note.txt", "-z", "secret"}, "note.pgp", "n", 22},
        OverwriteCase{"no_decrypting", {"to-bob.pgp"}, "to-bob", "n", 31},
        OverwriteCase{
            "no_decrypting_conventional", {"secret.pgp", "-z", "secret"}, "secret", "n", 32},
        OverwriteCase{"no_extracting", {"-kx", "bob", "bob.pgp"}, "bob.pgp", "n", 13}),
    [](const auto& row) { return std::string(row.param.name); });

// Interrupted pgp: exit code 6, every file as it was before (no temporary
// file, no output, the input untouched), no process left working in the
// directory, the terminal's echo back on, and what a temporary file held
// overwritten before it went.

// The scratch files a process holds open in dir, opened once more through
// /proc so that what they held can be read after the process let go of them
// (they may have no name at all). Empty when the process's descriptors
// cannot be seen (pgp cannot be inspected by other users than root).
class HeldFiles {
 public:
  HeldFiles(pid_t pid, const fs::path& dir) {
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    fs::directory_iterator listing(fds, error);
    visible_ = !error;
    for (const fs::directory_entry& entry : listing) {
      const std::string target = fs::read_symlink(entry.path(), error).string();
      if (target.rfind(dir.string() + "/", 0) != 0) continue;
      const std::string name = target.substr(dir.string().size() + 1);
      if (name.rfind(".pgp-", 0) != 0 && name.rfind('#', 0) != 0) continue;  // # : unnamed
      const int fd = open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) fds_.push_back(fd);
    }
  }
  ~HeldFiles() {
    for (int fd : fds_) close(fd);
  }
  HeldFiles(const HeldFiles&) = delete;
  HeldFiles& operator=(const HeldFiles&) = delete;
  bool visible() const { return visible_; }
  size_t size() const { return fds_.size(); }
  std::string contents(size_t i) const {
    std::string data;
    char buffer[65536];
    ssize_t n;
    for (off_t at = 0; (n = pread(fds_[i], buffer, sizeof buffer, at)) > 0; at += n)
      data.append(buffer, static_cast<size_t>(n));
    return data;
  }

 private:
  std::vector<int> fds_;
  bool visible_ = false;
};

enum class Stop { CtrlC, HangUp, Terminate, Quit };

struct InterruptCase {
  const char* name;
  std::vector<std::string>
      make;  // gpg's arguments making the input from note.txt, as Alice; none: note.txt itself
  std::vector<std::string> args;  // pgp's
  std::map<std::string, std::string> env;
  std::string question;  // pgp waits here when it is stopped
  Stop stop;
  bool holdsPlaintext = false;  // the temporary files hold the decrypted text by then
};

class InterruptedOnTerminal : public OnTerminal,
                              public testing::WithParamInterface<InterruptCase> {};

TEST_P(InterruptedOnTerminal, LosesNothingAndLeavesNothing) {
  const InterruptCase& c = GetParam();
  if (!c.make.empty()) {
    std::vector<std::string> make = {"--pinentry-mode", "loopback", "--passphrase",
                                     alicePass,         "-u",       aliceId_};
    make.insert(make.end(), c.make.begin(), c.make.end());
    make.push_back("note.txt");
    const Outcome made = home_->gpg(make, work_);
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }
  spit(work_ / "msg", "precious");  // the stored name, already taken
  const std::map<std::string, std::string> before = filesIn(work_);

  TerminalSession pgp = session(c.args, c.env);
  const std::string shown = pgp.waitFor(c.question);
  ASSERT_TRUE(has(shown, c.question)) << shown;
  const HeldFiles scratch(pgp.pid(), work_);
  if (scratch.visible()) {
    ASSERT_NE(scratch.size(), 0u) << "pgp writes into a scratch file";
  }
  int exitCode = -1;
  switch (c.stop) {
    case Stop::CtrlC: pgp.pressCtrlC(); break;
    case Stop::Terminate: pgp.signal(SIGTERM); break;
    case Stop::Quit: pgp.signal(SIGQUIT); break;
    case Stop::HangUp: exitCode = pgp.hangUp(); break;
  }
  if (c.stop != Stop::HangUp) {
    EXPECT_TRUE(pgp.shows("Interrupted")) << "a message says why pgp stopped";
    EXPECT_TRUE((pgp.localModes() & ECHO) && (pgp.localModes() & ICANON))
        << "the terminal echoes again";
    exitCode = pgp.finish();
  }

  EXPECT_EQ(exitCode, 6);
  EXPECT_EQ(filesIn(work_), before);
  EXPECT_EQ(processesIn(work_), std::vector<std::string>());
  for (size_t i = 0; i < scratch.size(); ++i) {
    const std::string held = scratch.contents(i);
    if (c.holdsPlaintext) {
      EXPECT_FALSE(held.empty()) << "scratch file " << i;
    }
    EXPECT_TRUE(onlyZeros(held)) << "scratch file " << i << " still holds what it held";
  }
}

const std::string passPhrasePrompt = "Enter pass phrase: ";
const std::string storedNameTaken = "Output file 'msg' already exists.  Overwrite (y/N)? ";
const std::vector<std::string> signedToBob = {"-es", "-r", "bob",       "--set-filename",
                                              "msg", "-o", "cipher.pgp"};

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedOnTerminal,
                         testing::Values(InterruptCase{"decryption_at_pass_phrase_ctrl_c",
                                                       signedToBob,
                                                       {"cipher.pgp"},
                                                       {},
                                                       passPhrasePrompt,
                                                       Stop::CtrlC},
                                         InterruptCase{"separate_signature_at_pass_phrase_hang_up",
                                                       signedToBob,
                                                       {"-b", "cipher.pgp"},
                                                       {},
                                                       passPhrasePrompt,
                                                       Stop::HangUp},
                                         InterruptCase{"signed_encryption_wiping_terminated",
                                                       {},
                                                       {"-esw", "note.txt", "bob"},
                                                       {},
                                                       passPhrasePrompt,
                                                       Stop::Terminate},
                                         InterruptCase{"stored_name_taken_ctrl_c",
                                                       signedToBob,
                                                       {"-p", "cipher.pgp"},
                                                       {{"PGPPASS", bobPass}},
                                                       storedNameTaken,
                                                       Stop::CtrlC,
                                                       true},
                                         InterruptCase{"separate_signature_stored_name_taken_quit",
                                                       signedToBob,
                                                       {"-pb", "cipher.pgp"},
                                                       {{"PGPPASS", bobPass}},
                                                       storedNameTaken,
                                                       Stop::Quit,
                                                       true},
                                         InterruptCase{"stored_name_taken_hang_up",
                                                       signedToBob,
                                                       {"-p", "cipher.pgp"},
                                                       {{"PGPPASS", bobPass}},
                                                       storedNameTaken,
                                                       Stop::HangUp,
                                                       true}),
                         [](const auto& row) { return std::string(row.param.name); });

// Killed outright (SIGKILL) halfway through a decryption, pgp has no chance
// to clean up: gpg must end with it all the same, and no scratch file with
// the plaintext written so far may be left in the directory.
TEST_F(OnTerminal, KilledWhileDecryptingLeavesNoPlaintextAndNoGpg) {
  std::string text;
  while (text.size() < (16u << 20)) text += plainText;
  spit(work_ / "big.txt", text);
  const Outcome made =
      home_->gpg({"--compress-algo", "none", "-r", "bob", "-o", "big.pgp", "-e", "big.txt"}, work_);
  ASSERT_EQ(made.exitCode, 0) << made.err;
  fs::remove(work_ / "big.txt");
  const std::map<std::string, std::string> before = filesIn(work_);

  TerminalSession pgp = session({"big.pgp"}, {{"PGPPASS", bobPass}});
  pid_t gpg = 0;
  for (int i = 0; i < 60000 && !gpg; ++i, usleep(1000)) gpg = childOf(pgp.pid(), "gpg");
  ASSERT_NE(gpg, 0) << "pgp starts gpg";
  // gpg runs in short steps until a megabyte of plaintext is out, then stays stopped.
  kill(gpg, SIGSTOP);
  for (int i = 0; i < 60000 && bytesWritten(gpg) < (1 << 20) && !hasEnded(gpg); ++i) {
    kill(gpg, SIGCONT);
    usleep(1000);
    kill(gpg, SIGSTOP);
  }
  ASSERT_GE(bytesWritten(gpg), 1 << 20) << "gpg is decrypting";
  pgp.signal(SIGKILL);
  pgp.finish();
  bool ended = false;
  for (int i = 0; i < 30000 && !(ended = hasEnded(gpg)); ++i) usleep(1000);
  EXPECT_TRUE(ended) << "gpg outlived pgp";
  if (!ended) kill(gpg, SIGKILL);
  EXPECT_EQ(filesIn(work_), before);
}

// Stopped from outside while gpg streams a large input: pgp itself must stop gpg.
TEST_F(OnTerminal, TerminatedWhileGpgReadsALargeInput) {
  const fs::path stream = work_ / "stream.txt";
  ASSERT_EQ(mkfifo(stream.c_str(), 0600), 0);
  const std::map<std::string, std::string> before = filesIn(work_);
  TerminalSession pgp = session({"-ew", "stream.txt", "bob"});
  // Opening waits for gpg to open the pipe, and writing for gpg to read most of the megabyte.
  const int input = open(stream.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(input, 0);
  const std::string megabyte(1 << 20, 'x');
  EXPECT_EQ(write(input, megabyte.data(), megabyte.size()), ssize_t(megabyte.size()));
  pgp.signal(SIGTERM);
  EXPECT_TRUE(pgp.shows("Interrupted"));
  EXPECT_EQ(pgp.finish(), 6);
  close(input);
  EXPECT_EQ(filesIn(work_), before);
  EXPECT_EQ(processesIn(work_), std::vector<std::string>());
}

}  // namespace
}  // namespace pgptest
