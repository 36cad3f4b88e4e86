#include "gnupg/gpg_runner.h"

#include "base/interruption.h"
#include "common/write_all.h"
#include "io/output_file.h"

#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>

extern char** environ;

namespace pgp {
namespace {

constexpr int statusFdInChild = 3;
constexpr int commandFdInChild = 4;
constexpr int passPhraseFdInChild = 5;
constexpr const char* statusPrefix = "[GNUPG:] ";
// gpg's standard output, when pgp reads it, comes through a pipe of the
// usual size; one that fills it grows to this, so that gpg and pgp take
// turns less often on a large output.
constexpr int largePipeSize = 1 << 20;
constexpr size_t usualPipeSize = 1 << 16;

// A pipe made only where a run needs it: a descriptor that is -1 is none.
struct Pipe {
  int read = -1, write = -1;
  Pipe() = default;
  ~Pipe() { closeBoth(); }
  void open() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) {
      read = fds[0];
      write = fds[1];
    }
  }
  void closeRead() { closeFd(read); }
  void closeWrite() { closeFd(write); }
  void closeBoth() {
    closeRead();
    closeWrite();
  }
  static void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
};

// gpg's environment: ours without the PGP pass phrase variables, and
// without GPG_TTY: no pinentry of gpg's agent is to ask on pgp's terminal.
std::vector<std::string> childEnvironment() {
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    if (text.rfind("PGPPASS=", 0) == 0 || text.rfind("PGPPASSFD=", 0) == 0 ||
        text.rfind("GPG_TTY=", 0) == 0)
      continue;
    env.push_back(text);
  }
  return env;
}

// The program's path: as given when it names a directory, else the first
// executable of that name along PATH. A run of pgp starts the same gpg
// several times: it is looked for once.
std::string programPath(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  static std::string lastProgram, lastPath;
  if (program == lastProgram) return lastPath;
  const char* path = std::getenv("PATH");
  std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::string found = program;
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    const std::string candidate = dir + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) {
      found = candidate;
      break;
    }
    start = end + 1;
  }
  lastProgram = program;
  lastPath = found;
  return found;
}

// What the child's descriptor `target` is: pgp's `source`, or /dev/null when -1.
struct ChildFd {
  int source;
  int target;
};

// What the child needs, all prepared before it starts: until exec it runs
// in pgp's memory (below), so it allocates nothing and leaves the cause of
// a failed exec here.
struct ChildSetup {
  const char* path;
  char* const* argv;
  char* const* envp;
  const std::vector<ChildFd>& fds;
  pid_t parent;
  int execError = 0;
};

// The child until exec: only system calls, nothing that allocates or locks.
int startChild(void* data) {
  ChildSetup& setup = *static_cast<ChildSetup*>(data);
  // pgp's signal handlers must not run here, in pgp's memory: every signal
  // pgp catches or ignores for itself (SIGPIPE, SIGXFSZ) is taken back to
  // its default; one ignored from the start (nohup) stays ignored.
  for (int signal = 1; signal < SIGRTMIN; ++signal) {
    struct sigaction current {};
    const bool ignoredByPgp = signal == SIGPIPE || signal == SIGXFSZ;
    if (signal == SIGKILL || signal == SIGSTOP || ::sigaction(signal, nullptr, &current) != 0 ||
        current.sa_handler == SIG_DFL || (current.sa_handler == SIG_IGN && !ignoredByPgp))
      continue;
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigaction(signal, &standard, nullptr);
  }
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != setup.parent) ::_exit(127);
  // Sources may sit on the numbers of targets: move them all out of the way first.
  int moved[8];
  for (size_t i = 0; i < setup.fds.size(); ++i)
    moved[i] = setup.fds[i].source >= 0 ? ::fcntl(setup.fds[i].source, F_DUPFD_CLOEXEC, 64)
                                        : ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  for (size_t i = 0; i < setup.fds.size(); ++i) ::dup2(moved[i], setup.fds[i].target);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(setup.path, setup.argv, setup.envp);
  setup.execError = errno;
  ::_exit(127);
}

// Starts a program that cannot outlive pgp: the kernel kills it when pgp
// ends in any way, SIGKILL included (PR_SET_PDEATHSIG), so no orphan goes on
// writing plaintext. As posix_spawn does, the child shares pgp's memory
// (CLONE_VM) on a stack of its own, and pgp waits until it has called exec
// (CLONE_VFORK): no page tables are copied, and a failed exec is known at
// once, without a pipe to report it. pgp's signals are held meanwhile.
// Returns the pid, or -1 with errno.
pid_t spawnTied(const std::string& path, std::vector<char*>& argv, std::vector<char*>& envp,
                const std::vector<ChildFd>& fds) {
  ChildSetup setup{path.c_str(), argv.data(), envp.data(), fds, ::getpid()};
  alignas(16) static char stack[1 << 16];  // the child's, until exec; it needs little
  sigset_t all, previous;
  ::sigfillset(&all);
  ::sigprocmask(SIG_SETMASK, &all, &previous);
  const pid_t pid =
      ::clone(startChild, stack + sizeof stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &setup);
  const int cloneError = errno;
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (pid < 0) {
    errno = cloneError;
    return -1;
  }
  if (setup.execError == 0) return pid;
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  errno = setup.execError;
  return -1;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (std::string& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// A status line's arguments after its keyword: "GET_HIDDEN passphrase.enter" -> "passphrase.enter".
std::string argumentsOf(const std::string& line, const std::string& keyword) {
  return line.size() > keyword.size() ? line.substr(keyword.size() + 1) : std::string();
}

// One run of gpg: its pipes, and what it said so far.
class Session {
 public:
  Session(GpgOptions options, GpgResult& result) : options_(std::move(options)), result_(result) {}

  Pipe status, output, errors, commands, input, passPhrase;

  // Reads gpg's status, output and messages until it closes them all,
  // answering its questions on the way.
  void collect() {
    const std::unique_ptr<char[]> buffer(new char[usualPipeSize]);
    std::vector<pollfd> fds;
    size_t outputSize = 0;
    while (status.read >= 0 || output.read >= 0 || errors.read >= 0) {
      fds.clear();
      for (int fd : {status.read, output.read, errors.read})
        if (fd >= 0) fds.push_back({fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      for (const pollfd& p : fds) {
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = ::read(p.fd, buffer.get(), usualPipeSize);
        if (n <= 0) {
          if (n < 0 && errno == EINTR) continue;
          if (p.fd == status.read)
            status.closeRead();
          else if (p.fd == output.read)
            output.closeRead();
          else
            errors.closeRead();
          continue;
        }
        if (p.fd == status.read) {
          pendingStatus_.append(buffer.get(), static_cast<size_t>(n));
          takeStatusLines();
        } else if (p.fd == output.read) {
          if (outputSize < usualPipeSize && (outputSize += static_cast<size_t>(n)) >= usualPipeSize)
            ::fcntl(output.read, F_SETPIPE_SZ, largePipeSize);
          if (options_.onOutput)
            options_.onOutput(buffer.get(), static_cast<size_t>(n));
          else
            result_.output.append(buffer.get(), static_cast<size_t>(n));
        } else {
          result_.errors.append(buffer.get(), static_cast<size_t>(n));
        }
      }
    }
    pendingStatus_ += '\n';
    takeStatusLines();
  }

 private:
  void takeStatusLines() {
    size_t end;
    while ((end = pendingStatus_.find('\n')) != std::string::npos) {
      std::string line = pendingStatus_.substr(0, end);
      pendingStatus_.erase(0, end + 1);
      if (line.rfind(statusPrefix, 0) != 0) continue;
      line.erase(0, std::strlen(statusPrefix));
      note(line);
      result_.status.push_back(std::move(line));
    }
  }

  void note(const std::string& line) {
    if (line.rfind("USERID_HINT ", 0) == 0) {
      const std::string hint = argumentsOf(line, "USERID_HINT");
      const size_t blank = hint.find(' ');
      prompt_.keyIdHint = hint.substr(0, blank);
      prompt_.userIdHint = blank == std::string::npos ? "" : percentDecoded(hint.substr(blank + 1));
      prompt_.conventional = false;
    } else if (line.rfind("NEED_PASSPHRASE_SYM", 0) == 0) {
      prompt_.conventional = true;
    } else if (line.rfind("KEY_CONSIDERED ", 0) == 0) {
      const std::string key = argumentsOf(line, "KEY_CONSIDERED");
      prompt_.consideredKey = key.substr(0, key.find(' '));
    } else {
      for (const char* kind : {"GET_HIDDEN", "GET_LINE", "GET_BOOL"})
        if (line.rfind(std::string(kind) + " ", 0) == 0) {
          prompt_.kind = kind;
          prompt_.keyword = argumentsOf(line, kind);
          answer();
        }
    }
  }

  // Answers through --command-fd; a question without an answer closes it,
  // and gpg gives up.
  void answer() {
    std::optional<SecretString> reply;
    if (commands.write >= 0 && options_.answer) reply = options_.answer(prompt_);
    if (!reply) {
      if (prompt_.kind == "GET_HIDDEN") result_.passPhraseRefused = true;
      commands.closeWrite();
      return;
    }
    // The line's end goes on its own: the answer is never copied to add it.
    if (writeAll(commands.write, reply->view())) writeAll(commands.write, "\n");
  }

 public:
  static bool writeAll(int fd, std::string_view text) { return common::writeAll(fd, text); }

 private:
  GpgOptions options_;
  GpgResult& result_;
  std::string pendingStatus_;
  GpgPrompt prompt_;
};

void feed(Pipe& pipe, const std::optional<std::string>& data) {
  pipe.closeRead();
  if (data) common::writeAll(pipe.write, *data);
  pipe.closeWrite();
}

// Waits for gpg's end; -1 when a signal ended it.
int reap(pid_t pid) {
  int waitStatus = 0;
  while (waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
  }
  interruption::removeChild(pid);
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
}

// gpg's error codes in ERROR and FAILURE lines: source << 24 | code.
bool isBadPassPhraseCode(const std::string& word) {
  if (word.find("BAD_PASSPHRASE") != std::string::npos) return true;
  char* end = nullptr;
  const unsigned long code = std::strtoul(word.c_str(), &end, 10);
  constexpr unsigned long badPassphrase = 11;  // GPG_ERR_BAD_PASSPHRASE
  return end && *end == '\0' && end != word.c_str() && (code & 0xffff) == badPassphrase;
}

}  // namespace

bool GpgResult::hasStatus(const std::string& keyword) const {
  return statusArgs(keyword).has_value();
}

std::optional<std::string> GpgResult::statusArgs(const std::string& keyword) const {
  for (const std::string& line : status) {
    if (line == keyword) return std::string();
    if (line.rfind(keyword + " ", 0) == 0) return line.substr(keyword.size() + 1);
  }
  return std::nullopt;
}

bool GpgResult::succeeded(const std::string& provingKeyword) const {
  return started && exitCode == 0 && hasStatus(provingKeyword);
}

bool GpgResult::badPassPhrase() const {
  for (const std::string& line : status) {
    if (line.rfind("BAD_PASSPHRASE", 0) == 0) return true;
    if (line.rfind("ERROR ", 0) == 0 || line.rfind("FAILURE ", 0) == 0)
      if (isBadPassPhraseCode(line.substr(line.rfind(' ') + 1))) return true;
  }
  return false;
}

std::string statusWord(const std::string& text, size_t n) {
  size_t start = 0;
  for (size_t i = 0; i < n && start != std::string::npos; ++i) {
    start = text.find(' ', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos) return {};
  return text.substr(start, text.find(' ', start) - start);
}

std::string percentDecoded(const std::string& text) {
  std::string result;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      result += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      result += text[i];
    }
  }
  return result;
}

std::string GpgResult::lastError() const {
  std::string last, agent;
  size_t start = 0;
  while (start < errors.size()) {
    size_t end = errors.find('\n', start);
    if (end == std::string::npos) end = errors.size();
    std::string line = errors.substr(start, end - start);
    if (line.rfind("gpg: ", 0) == 0) line.erase(0, 5);
    if (line.find("connect to the agent") != std::string::npos) agent = line;
    if (!line.empty() && line.find("WARNING: unsafe") == std::string::npos) last = line;
    start = end + 1;
  }
  // Work that gpg gave up because its agent could not be reached ends with
  // "Operation cancelled": the agent is the cause to name.
  const std::string cancelled = "Operation cancelled";
  if (!agent.empty() && last.size() >= cancelled.size() &&
      last.compare(last.size() - cancelled.size(), cancelled.size(), cancelled) == 0)
    return agent;
  return last;
}

std::string fileOperand(const std::string& path) {
  return path == "-" || path.rfind("-&", 0) == 0 ? "./" + path : path;
}

std::string gpgProgram() {
  const char* program = std::getenv("PGP_GPG_PROGRAM");
  return program && *program ? program : "gpg";
}

namespace {

// The errno of a file-system failure under the output that gpg names: by
// its FAILURE status (gpg's codes for system errors are 32768 and the
// errno's place in libgpg-error's list), else by its message, as gpg gives
// no status for a write that fails when the output is closed (the texts in
// the C locale and in the user's, in which gpg writes them); 0 for none.
int fileSystemErrorOf(const GpgResult& result) {
  static const struct {
    int error;
    long gpgCode;
  } causes[] = {{ENOSPC, 32768 + 91}, {EDQUOT, 32768 + 34}, {EFBIG, 32768 + 37}};
  if (const std::optional<std::string> failure = result.statusArgs("FAILURE")) {
    const size_t blank = failure->find(' ');
    const long code =
        blank == std::string::npos ? 0 : std::strtol(failure->c_str() + blank + 1, nullptr, 10);
    for (const auto& cause : causes)
      if (code == cause.gpgCode) return cause.error;
  }
  const locale_t user = ::newlocale(LC_MESSAGES_MASK, "", static_cast<locale_t>(nullptr));
  int found = 0;
  for (const auto& cause : causes) {
    if (result.errors.find(std::string(": ") + std::strerror(cause.error)) != std::string::npos ||
        (user && result.errors.find(std::string(": ") + ::strerror_l(cause.error, user)) !=
                     std::string::npos)) {
      found = cause.error;
      break;
    }
  }
  if (user) ::freelocale(user);
  return found;
}

}  // namespace

struct GpgRun::State {
  explicit State(const GpgOptions& options) : session(options, result) {}
  GpgResult result;
  Session session;
  pid_t pid = -1;
  OutputFile* output = nullptr;  // what gpg wrote into itself
};

GpgRun::GpgRun(const std::vector<std::string>& arguments, const GpgOptions& options)
    : state_(std::make_unique<State>(options)) {
  interruption::check();
  GpgResult& result = state_->result;
  Session& session = state_->session;

  // --no-symkey-cache: a conventional pass phrase is checked every time,
  // never taken from gpg-agent's cache of those used before (a wrong one
  // would otherwise open a file encrypted minutes ago).
  std::vector<std::string> argv = {gpgProgram(),
                                   "--status-fd",
                                   std::to_string(statusFdInChild),
                                   "--enable-special-filenames",
                                   "--pinentry-mode",
                                   "loopback",
                                   "--no-symkey-cache"};
  if (!options.homeDir.empty()) argv.insert(argv.end(), {"--homedir", options.homeDir});
  // Quiet only where gpg talks on the terminal itself: --quiet also drops
  // status lines that name a failure's cause (NO_SECKEY, the pass phrase's
  // verdict), and a captured gpg's messages are shown only on failure anyway.
  if (options.verbose == 0 && options.interactive)
    argv.push_back("--quiet");
  else if (options.verbose >= 2)
    argv.push_back("--verbose");
  if (!options.interactive)
    argv.insert(argv.end(), {options.batch ? "--batch" : "--no-tty", "--command-fd",
                             std::to_string(commandFdInChild)});
  if (options.passPhrase)
    argv.insert(argv.end(), {"--passphrase-fd", std::to_string(passPhraseFdInChild)});
  if (!options.agentCache) argv.push_back("--no-symkey-cache");
  // Given to every run alike: gpg checks its trust database again whenever
  // they differ from those it was last checked with.
  argv.insert(argv.end(),
              {"--marginals-needed", std::to_string(std::max(options.marginalsNeeded, 2)),
               "--completes-needed", std::to_string(options.completesNeeded), "--max-cert-depth",
               std::to_string(options.maxCertDepth)});
  argv.insert(argv.end(), arguments.begin(), arguments.end());

  // Only the pipes this run needs. An output file is gpg's standard output
  // itself: the data does not pass through pgp.
  const bool captureErrors = !options.interactive && options.verbose < 2;
  session.status.open();
  if (!options.interactive && !options.output) session.output.open();
  if (captureErrors) session.errors.open();
  if (!options.interactive) session.commands.open();
  if (options.stdinData) session.input.open();
  if (options.passPhrase) session.passPhrase.open();

  std::vector<ChildFd> fds;
  fds.push_back({options.stdinData ? session.input.read : options.stdinFd, STDIN_FILENO});
  fds.push_back({options.interactive ? STDOUT_FILENO
                 : options.output    ? options.output->fd()
                                     : session.output.write,
                 STDOUT_FILENO});
  if (captureErrors) fds.push_back({session.errors.write, STDERR_FILENO});
  fds.push_back({session.status.write, statusFdInChild});
  if (!options.interactive) fds.push_back({session.commands.read, commandFdInChild});
  if (options.passPhrase) fds.push_back({session.passPhrase.read, passPhraseFdInChild});

  std::vector<std::string> env = childEnvironment();
  std::vector<char*> argp = pointers(argv), envp = pointers(env);
  state_->pid = spawnTied(programPath(argv[0]), argp, envp, fds);
  if (state_->pid < 0) {
    result.errors = argv[0] + ": " + std::strerror(errno);
    return;
  }
  interruption::addChild(state_->pid);
  result.started = true;
  state_->output = options.output;

  session.status.closeWrite();
  session.output.closeWrite();
  session.errors.closeWrite();
  session.commands.closeRead();
  // A key block is far smaller than a pipe's buffer: writing it all before
  // reading never blocks.
  [[maybe_unused]] static const auto ignored = std::signal(SIGPIPE, SIG_IGN);
  if (options.stdinData) feed(session.input, options.stdinData);
  // gpg reads its pass phrase first of all, before it writes anything, so
  // writing it whole cannot wait on pgp's reading; the pipe is then closed.
  if (options.passPhrase) {
    session.passPhrase.closeRead();
    if (options.beforePassPhrase) options.beforePassPhrase();
    if (session.writeAll(session.passPhrase.write, options.passPhrase->view()))
      session.writeAll(session.passPhrase.write, "\n");
    session.passPhrase.closeWrite();
  }
}

GpgRun::~GpgRun() {
  if (state_ && state_->pid > 0) {
    ::kill(state_->pid, SIGTERM);
    reap(state_->pid);
  }
}

GpgResult GpgRun::finish() {
  GpgResult& result = state_->result;
  if (state_->pid < 0) return result;
  try {
    state_->session.collect();
  } catch (...) {
    // The output's consumer failed (a full disk, an interruption): gpg
    // must not outlive the command.
    ::kill(state_->pid, SIGTERM);
    reap(state_->pid);
    state_->pid = -1;
    throw;
  }
  state_->session.commands.closeWrite();
  result.exitCode = reap(state_->pid);
  state_->pid = -1;
  interruption::check();
  // A failure of the file system under the output is named: from gpg's
  // FAILURE status when it gives one (a full disk, a quota, the file size
  // limit), else found out by pgp itself. The status comes first: when other
  // runs free space meanwhile, pgp's own try would find room again.
  if (result.exitCode != 0 && state_->output)
    state_->output->requireRoom(fileSystemErrorOf(result));
  return std::move(result);
}

bool runGnupgHelper(const std::vector<std::string>& argv) {
  std::vector<std::string> args = argv, env = childEnvironment();
  std::vector<char*> argp = pointers(args), envp = pointers(env);
  const pid_t pid = spawnTied(programPath(args.at(0)), argp, envp,
                              {{-1, STDIN_FILENO}, {-1, STDOUT_FILENO}, {-1, STDERR_FILENO}});
  return pid > 0 && reap(pid) == 0;
}

}  // namespace pgp
