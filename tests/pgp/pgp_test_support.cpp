#include "pgp_test_support.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>

namespace pgptest {
namespace {

// Fields of the first "pub" record of a colon listing for a user ID.
std::string keyIdOf(const GnuPGHome& home, const std::string& who) {
  const std::string listing = home.gpg({"--with-colons", "--list-keys", who}).out;
  const size_t pub = listing.find("pub:");
  std::stringstream fields(listing.substr(pub, listing.find('\n', pub) - pub));
  std::string field;
  for (int i = 0; i < 5; ++i) std::getline(fields, field, ':');
  return field;  // 16 hex digits
}

[[maybe_unused]] testing::Environment* const keys =
    testing::AddGlobalTestEnvironment(new AliceAndBob);

}  // namespace

void spit(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

void removeTree(const fs::path& dir) {
  std::error_code error;
  for (int i = 0; i < 100 && fs::exists(dir); ++i) fs::remove_all(dir, error);
}

void copyGnupgHome(const fs::path& from, const fs::path& to) {
  try {
    fs::create_directories(to);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(from)) {
      const fs::path target = to / fs::relative(entry.path(), from);
      const std::string name = entry.path().filename().string();
      if (entry.is_directory())
        fs::create_directories(target);
      else if (entry.is_regular_file() && !name.starts_with(".#lk"))
        fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
    }
  } catch (const fs::filesystem_error& error) {
    FAIL() << "copying the keys: " << error.what();
  }
}

void setEnvironment(const std::map<std::string, std::string>& env) {
  unsetenv("PGPPASS");
  unsetenv("PGPPASSFD");
  unsetenv("GNUPGHOME");
  unsetenv("GPG_TTY");
  for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
}

void exec(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

Outcome run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const fs::path& cwd, const fs::path& input) {
  std::string outFile = (fs::temp_directory_path() / "pgp-test-out-XXXXXX").string();
  std::string errFile = (fs::temp_directory_path() / "pgp-test-err-XXXXXX").string();
  const int outFd = mkstemp(outFile.data()), errFd = mkstemp(errFile.data());
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int in = open(input.c_str(), O_RDONLY);
    dup2(in, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    setEnvironment(env);
    exec(argv);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(outFd);
  close(errFd);
  Outcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(outFile),
                  ReadFile(errFile)};
  fs::remove(outFile);
  fs::remove(errFile);
  return outcome;
}

namespace {

// The NUL-terminated text at `address` in the traced process.
std::string textAt(pid_t pid, unsigned long long address) {
  const int memory = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  std::string text(4096, '\0');
  const ssize_t n = memory < 0 ? -1 : pread(memory, text.data(), text.size(), off_t(address));
  if (memory >= 0) close(memory);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return text.substr(0, text.find('\0'));
}

// The paths a call names that the test watches (a rename's two, one a
// line), or nothing for other calls.
std::optional<std::string> watchedPaths(pid_t pid, const __ptrace_syscall_info& info,
                                        FileCall call) {
  const auto& a = info.entry.args;
  const bool rename = call == FileCall::Rename, unlink = call == FileCall::Unlink;
  switch (info.entry.nr) {
    case SYS_rename:
      if (rename) return textAt(pid, a[0]) + "\n" + textAt(pid, a[1]);
      break;
    case SYS_renameat:
    case SYS_renameat2:
      if (rename) return textAt(pid, a[1]) + "\n" + textAt(pid, a[3]);
      break;
    case SYS_unlink:
      if (unlink) return textAt(pid, a[0]);
      break;
    case SYS_unlinkat:
      if (unlink) return textAt(pid, a[1]);
      break;
    default: break;
  }
  return std::nullopt;
}

}  // namespace

bool runKilledAt(const std::vector<std::string>& argv,
                 const std::map<std::string, std::string>& env, const fs::path& cwd, FileCall call,
                 const std::string& name) {
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int none = open("/dev/null", O_RDWR);
    for (int fd : {0, 1, 2}) dup2(none, fd);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    setEnvironment(env);
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);
    exec(argv);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int deliver = 0;
  for (;;) {
    ptrace(PTRACE_SYSCALL, pid, nullptr, deliver);
    deliver = 0;
    if (waitpid(pid, &status, 0) != pid || WIFEXITED(status) || WIFSIGNALED(status)) return false;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      // A signal for the program (a gpg child that ended); an exec's trap is none.
      if (WSTOPSIG(status) != SIGTRAP) deliver = WSTOPSIG(status);
      continue;
    }
    __ptrace_syscall_info info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0 ||
        info.op != PTRACE_SYSCALL_INFO_ENTRY)
      continue;
    const std::optional<std::string> paths = watchedPaths(pid, info, call);
    if (paths && paths->find(name) != std::string::npos) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return true;
    }
  }
}

GnuPGHome::GnuPGHome(const std::string& pattern, bool cachingAgent) {
  std::string name = pattern;
  dir_ = mkdtemp(name.data());
  // No pass phrase caching: every command must get its pass phrase itself.
  spit(dir_ / "gpg-agent.conf", cachingAgent ? "allow-loopback-pinentry\n"
                                             : "default-cache-ttl 0\nmax-cache-ttl 0\n"
                                               "allow-loopback-pinentry\n");
}

GnuPGHome::~GnuPGHome() {
  run({"gpgconf", "--homedir", dir_.string(), "--kill", "all"}, {}, "/");
  removeTree(dir_);
}

Outcome GnuPGHome::gpg(std::vector<std::string> args, const fs::path& cwd,
                       const fs::path& input) const {
  args.insert(args.begin(), {"gpg", "--homedir", dir_.string(), "--batch", "--status-fd", "1"});
  return run(args, {}, cwd, input);
}

void GnuPGHome::makeKey(const std::string& userId, const std::string& pass,
                        const std::vector<std::string>& extra) const {
  std::vector<std::string> args = extra;
  args.insert(args.end(), {"--pinentry-mode", "loopback", "--passphrase", pass, "--quick-gen-key",
                           userId, "future-default", "default", "never"});
  const Outcome made = gpg(args);
  ASSERT_EQ(made.exitCode, 0) << made.err;
}

std::string GnuPGHome::colons(const std::string& command) const {
  return gpg({"--with-colons", command}).out;
}

void GnuPGHome::makeCarolWithTwoUserIds() const {
  makeKey(carolHome, carolPass);
  const Outcome added = gpg({"--pinentry-mode", "loopback", "--passphrase", carolPass,
                             "--quick-add-uid", carolHome, carolWork});
  ASSERT_EQ(added.exitCode, 0) << added.err;
}

void AliceAndBob::SetUp() {
  home = new GnuPGHome;
  const char* shared = std::getenv("PGP_TEST_KEYS");
  if (shared && *shared)
    copySharedKeys(shared, home->dir());
  else
    makeKeys(*home);
  aliceId = keyIdOf(*home, "alice@example.org");
  bobId = keyIdOf(*home, "bob@example.org");
}

void AliceAndBob::makeKeys(const GnuPGHome& into) {
  // Bob's key is older than Alice's, which is so the key made last: the one
  // that signs when no key is named, as in PGP 2.6.
  const std::time_t before = std::time(nullptr);
  into.makeKey("Alice Example <alice@example.org>", alicePass);
  into.makeKey("Bob Example <bob@example.org>", bobPass,
               {"--faked-system-time", std::to_string(before - 1) + "!"});
}

// Making the keys takes gpg seconds, mostly waiting for random numbers; run
// one case a process, the suite makes them once in `shared`: the first
// process makes them while the others wait on the lock beside it, and
// every process works on a copy of its own, as if it had made them.
void AliceAndBob::copySharedKeys(const fs::path& shared, const fs::path& into) {
  const fs::path lockPath = shared.string() + ".lock";
  const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0) << lockPath;
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  const fs::path complete = shared / "complete";
  if (!fs::exists(complete)) {
    fs::remove_all(shared);
    {
      const GnuPGHome made;
      makeKeys(made);
      // Its agent ends first: it makes and removes files of the home.
      run({"gpgconf", "--homedir", made.dir().string(), "--kill", "all"}, {}, "/");
      copyGnupgHome(made.dir(), shared);
    }
    spit(complete, "");
  }
  ::close(lock);  // ends the lock
  copyGnupgHome(shared, into);
  fs::remove(into / "complete");
}

void AliceAndBob::TearDown() {
  delete home;
  home = nullptr;
}

void PgpCommands::SetUp() {
  // Where users live: a folder name with a blank and a non-ASCII letter.
  char pattern[] = "/tmp/pgp w\xc3\xb6rk-XXXXXX";
  work_ = mkdtemp(pattern);
  spit(work_ / "note.txt", plainText);
  spit(work_ / "tavring1.txt", plainText);  // the clipboard's scratch file
}

Outcome PgpCommands::pgp(std::vector<std::string> args,
                         std::map<std::string, std::string> env) const {
  args.insert(args.begin(), PGP_PROGRAM);
  env.emplace("PGPPATH", home_->dir().string());
  return run(args, env, work_);
}

Outcome PgpCommands::gpgDecrypt(const std::string& file, const std::string& pass) const {
  return home_->gpg({"--pinentry-mode", "loopback", "--passphrase", pass, "--output", "-",
                     "--decrypt", (work_ / file).string()});
}

std::string today() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char date[32];
  std::snprintf(date, sizeof date, "%04d/%02d/%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday);
  return date;
}

std::string listingLine(const GnuPGHome&, const std::string& id, const std::string& userId) {
  return "pub   255/" + id.substr(8) + " " + today() + " " + userId + "\n";
}

}  // namespace pgptest
