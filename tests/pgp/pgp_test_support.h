#pragma once
// What pgp's command and terminal tests share: running a program in a
// directory of its own, a temporary GnuPG home, Alice and Bob made once for
// the whole test process, and the fixture that runs pgp in a fresh work
// directory holding "note.txt".

#include "testsupport.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <csignal>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace pgptest {

namespace fs = std::filesystem;

inline const std::string alicePass = "alice pass phrase";
inline const std::string bobPass = "bob pass phrase";
inline const std::string plainText = "The quick brown fox\njumps over the lazy dog.\n";
// A key with two user IDs, for removing one of them.
inline const std::string carolHome = "Carol Example <carol@example.org>";
inline const std::string carolWork = "Carol at Work <carol@work.example>";
inline const std::string carolPass = "carol pass";
// A user ID that would clear the screen, ring the bell and fake a verdict
// on a line of its own, and how pgp shows it.
inline const std::string hostileUserId =
    "Mallory \x1b[2J\x07\nGood signature from user \"Alice\" <mallory@example.org>";
inline const std::string hostileShown =
    "Mallory \\x1b[2J\\x07\\nGood signature from user \"Alice\" <mallory@example.org>";

struct Outcome {
  int exitCode = -1;
  std::string out, err;
};

using testsupport::ReadFile;
void spit(const fs::path& path, const std::string& text);
inline bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}
inline bool onlyZeros(const std::string& data) {
  return data.find_first_not_of('\0') == std::string::npos;
}

// Removes `dir` and all in it, also while a GnuPG agent that is ending
// removes its sockets there.
void removeTree(const fs::path& dir);
// The files of a GnuPG home, without its agent's sockets and lock files.
void copyGnupgHome(const fs::path& from, const fs::path& to);

// The environment of a started program: ours without pass phrases, GnuPG
// home or terminal name, then env.
void setEnvironment(const std::map<std::string, std::string>& env);
[[noreturn]] void exec(const std::vector<std::string>& argv);

// Runs a program without a terminal (own session), standard input from a
// file (none by default).
Outcome run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const fs::path& cwd, const fs::path& input = "/dev/null");

// The calls of a file's name that a killed run can be caught at.
enum class FileCall { Rename, Unlink };
inline void PrintTo(FileCall call, std::ostream* os) {
  *os << (call == FileCall::Rename ? "rename" : "unlink");
}

// Runs a program as run() does, under ptrace, and kills it (SIGKILL) as it
// enters its first call of that kind (rename, renameat, renameat2; unlink,
// unlinkat) naming a path that holds `name` (a rename: either of its two):
// what a crash at that moment leaves. True when it was killed so; false
// when it ended first.
bool runKilledAt(const std::vector<std::string>& argv,
                 const std::map<std::string, std::string>& env, const fs::path& cwd, FileCall call,
                 const std::string& name);

class GnuPGHome {
 public:
  // A fresh home made from a mkdtemp pattern. Its agent keeps no pass
  // phrase, unless cachingAgent: then it caches as a user's agent does by
  // default (ten minutes).
  explicit GnuPGHome(const std::string& pattern = "/tmp/pgp h\xc3\xb4me-XXXXXX",
                     bool cachingAgent = false);
  ~GnuPGHome();
  GnuPGHome(const GnuPGHome&) = delete;
  GnuPGHome& operator=(const GnuPGHome&) = delete;
  const fs::path& dir() const { return dir_; }
  Outcome gpg(std::vector<std::string> args, const fs::path& cwd = "/",
              const fs::path& input = "/dev/null") const;
  // extra: more of gpg's options ("--faked-system-time" for an older key).
  void makeKey(const std::string& userId, const std::string& pass,
               const std::vector<std::string>& extra = {}) const;
  std::string colons(const std::string& command) const;
  // Carol's key, with carolHome and carolWork as its user IDs.
  void makeCarolWithTwoUserIds() const;

 private:
  fs::path dir_;
};

// Today in PGP's form, "YYYY/MM/DD" (UTC): the date of keys and signatures made by the tests.
std::string today();
// The line pgp -kv shows for the key `id` (16 hex digits) of `userId`, made today.
std::string listingLine(const GnuPGHome& home, const std::string& id, const std::string& userId);

// Alice and Bob, made once for every test of this process, or once for
// every process of the suite: when PGP_TEST_KEYS names a directory, the
// first process makes them there and each one starts from a copy.
class AliceAndBob : public testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
  static inline GnuPGHome* home = nullptr;
  static inline std::string aliceId, bobId;  // 16 hex digits

 private:
  static void makeKeys(const GnuPGHome& into);
  static void copySharedKeys(const fs::path& shared, const fs::path& into);
};

class PgpCommands : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override { fs::remove_all(work_); }

  Outcome pgp(std::vector<std::string> args, std::map<std::string, std::string> env = {}) const;
  Outcome pgpAsAlice(const std::vector<std::string>& args) const {
    return pgp(args, {{"PGPPASS", alicePass}});
  }
  // gpg itself decrypts (and checks the signature of) a file of the work directory.
  Outcome gpgDecrypt(const std::string& file, const std::string& pass) const;
  static std::string shortId(const std::string& id) { return id.substr(8); }

  GnuPGHome* const& home_ = AliceAndBob::home;
  const std::string& aliceId_ = AliceAndBob::aliceId;
  const std::string& bobId_ = AliceAndBob::bobId;
  fs::path work_;
};

// ---- Shared by the terminal and key-command tests ----

// pgp on a terminal: a pseudo-terminal whose other side the test types into.
class TerminalSession {
 public:
  TerminalSession(const std::vector<std::string>& argv,
                  const std::map<std::string, std::string>& env, const fs::path& cwd) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    pid_ = forkpty(&terminal_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      if (chdir(cwd.c_str()) != 0) _exit(127);
      setEnvironment(env);
      setenv("TERM", "vt100", 1);  // pinentry-curses draws its dialog for this terminal
      exec(argv);
    }
  }
  // A session a failed test left behind is ended, so the test cannot hang.
  ~TerminalSession() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      reap();
    }
    if (terminal_ >= 0) close(terminal_);
  }
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Everything shown up to and with `wanted`; a minute without it ends the wait.
  std::string waitFor(const std::string& wanted) {
    while (seen_.find(wanted) == std::string::npos) {
      pollfd p{terminal_, POLLIN, 0};
      char buffer[4096];
      if (poll(&p, 1, 60000) <= 0) break;
      const ssize_t n = read(terminal_, buffer, sizeof buffer);
      if (n <= 0) break;
      seen_.append(buffer, static_cast<size_t>(n));
    }
    const size_t end = seen_.find(wanted);
    const std::string shown =
        seen_.substr(0, end == std::string::npos ? seen_.size() : end + wanted.size());
    seen_.erase(0, shown.size());
    return shown;
  }
  bool shows(const std::string& wanted) { return has(waitFor(wanted), wanted); }
  void type(const std::string& keys) {
    ASSERT_EQ(write(terminal_, keys.data(), keys.size()), ssize_t(keys.size()));
  }
  // pgp's exit code, after reading what it still shows.
  int finish() {
    waitFor(std::string(1, '\0'));  // reads to the end: pgp never shows a NUL
    return reap();
  }
  // What the terminal sends for Ctrl+C: SIGINT to its foreground processes.
  void pressCtrlC() const { kill(-pid_, SIGINT); }
  void signal(int number) const { kill(pid_, number); }
  // The console window closed: the terminal hangs up. pgp's exit code.
  int hangUp() {
    close(terminal_);
    terminal_ = -1;
    return reap();
  }
  // The modes of the terminal pgp runs in (a pseudo-terminal's two sides share them).
  tcflag_t localModes() const {
    termios modes{};
    tcgetattr(terminal_, &modes);
    return modes.c_lflag;
  }

 private:
  int reap() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int terminal_ = -1;
  pid_t pid_ = -1;
  std::string seen_;
};

}  // namespace pgptest
