#include "gpg_runner.h"

#include "interruption.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace pgp {
namespace {

constexpr int statusFdInChild = 3;
constexpr int passphraseFdInChild = 4;
constexpr int commandFdInChild = 5;
constexpr const char* statusPrefix = "[GNUPG:] ";

struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) {
      read = fds[0];
      write = fds[1];
    }
  }
  ~Pipe() { closeBoth(); }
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

// gpg's environment: ours without the PGP pass phrase variables, with
// GPG_TTY naming our terminal so that pinentry asks there.
std::vector<std::string> childEnvironment() {
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    if (text.rfind("PGPPASS=", 0) == 0 || text.rfind("PGPPASSFD=", 0) == 0 ||
        text.rfind("GPG_TTY=", 0) == 0)
      continue;
    env.push_back(text);
  }
  if (const std::string terminal = pinentryTerminal(); !terminal.empty())
    env.push_back("GPG_TTY=" + terminal);
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (std::string& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

void splitStatus(std::string& pending, std::vector<std::string>& status) {
  size_t end;
  while ((end = pending.find('\n')) != std::string::npos) {
    std::string line = pending.substr(0, end);
    pending.erase(0, end + 1);
    if (line.rfind(statusPrefix, 0) == 0) status.push_back(line.substr(std::strlen(statusPrefix)));
  }
}

void feed(Pipe& pipe, const std::optional<std::string>& data) {
  pipe.closeRead();
  for (size_t done = 0; data && done < data->size();) {
    const ssize_t n = ::write(pipe.write, data->data() + done, data->size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  pipe.closeWrite();
}

// Waits for gpg's end; -1 when a signal ended it.
int reap(pid_t pid) {
  int waitStatus = 0;
  while (waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
  }
  interruption::setChild(0);
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
}

// Reads gpg's status, output and messages until it closes them all.
void collect(Pipe& status, Pipe& output, Pipe& errors, const GpgOptions& options,
             GpgResult& result) {
  std::string pendingStatus;
  std::vector<char> buffer(1 << 16);
  std::vector<pollfd> fds;
  auto reading = [&](int fd) { return fd >= 0; };
  while (reading(status.read) || reading(output.read) || reading(errors.read)) {
    fds.clear();
    for (int fd : {status.read, output.read, errors.read})
      if (fd >= 0) fds.push_back({fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (const pollfd& p : fds) {
      if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(p.fd, buffer.data(), buffer.size());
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
        pendingStatus.append(buffer.data(), static_cast<size_t>(n));
        splitStatus(pendingStatus, result.status);
      } else if (p.fd == output.read) {
        if (options.onOutput)
          options.onOutput(buffer.data(), static_cast<size_t>(n));
        else
          result.output.append(buffer.data(), static_cast<size_t>(n));
      } else {
        result.errors.append(buffer.data(), static_cast<size_t>(n));
      }
    }
  }
  pendingStatus += '\n';
  splitStatus(pendingStatus, result.status);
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

std::string GpgResult::lastError() const {
  std::string last;
  size_t start = 0;
  while (start < errors.size()) {
    size_t end = errors.find('\n', start);
    if (end == std::string::npos) end = errors.size();
    std::string line = errors.substr(start, end - start);
    if (line.rfind("gpg: ", 0) == 0) line.erase(0, 5);
    if (!line.empty() && line.find("WARNING: unsafe") == std::string::npos) last = line;
    start = end + 1;
  }
  return last;
}

std::string pinentryTerminal() {
  if (const char* named = std::getenv("GPG_TTY"); named && *named) return named;
  for (int fd : {STDIN_FILENO, STDERR_FILENO, STDOUT_FILENO})
    if (isatty(fd))
      if (const char* name = ttyname(fd)) return name;
  return {};
}

std::string fileOperand(const std::string& path) { return path == "-" ? "./-" : path; }

std::string gpgProgram() {
  const char* program = std::getenv("PGP_GPG_PROGRAM");
  return program && *program ? program : "gpg";
}

GpgResult runGpg(const std::vector<std::string>& arguments, const GpgOptions& options) {
  interruption::check();
  GpgResult result;
  Pipe status, output, errors, passphrase, commands, input;

  std::vector<std::string> argv = {gpgProgram(), "--status-fd", std::to_string(statusFdInChild)};
  if (!options.homeDir.empty()) argv.insert(argv.end(), {"--homedir", options.homeDir});
  if (options.verbose == 0)
    argv.push_back("--quiet");
  else if (options.verbose >= 2)
    argv.push_back("--verbose");
  // Scripted answers need gpg out of batch mode (gen-revoke refuses it) but
  // away from the terminal.
  const char* noQuestions = options.commands ? "--no-tty" : "--batch";
  if (options.passPhrase)
    argv.insert(argv.end(), {noQuestions, "--pinentry-mode", "loopback", "--passphrase-fd",
                             std::to_string(passphraseFdInChild)});
  else if (!options.mayAsk && !options.interactive)
    argv.insert(argv.end(), {noQuestions, "--pinentry-mode", "error"});
  else if (options.commands)
    argv.push_back(noQuestions);
  if (options.commands) argv.insert(argv.end(), {"--command-fd", std::to_string(commandFdInChild)});
  argv.insert(argv.end(), arguments.begin(), arguments.end());

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.stdinData)
    posix_spawn_file_actions_adddup2(&actions, input.read, STDIN_FILENO);
  else if (options.stdinFd >= 0)
    posix_spawn_file_actions_adddup2(&actions, options.stdinFd, STDIN_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(
      &actions, options.stdoutFd >= 0 ? options.stdoutFd : output.write, STDOUT_FILENO);
  const bool captureErrors = !options.interactive && options.verbose < 2;
  if (captureErrors) posix_spawn_file_actions_adddup2(&actions, errors.write, STDERR_FILENO);
  posix_spawn_file_actions_adddup2(&actions, status.write, statusFdInChild);
  if (options.passPhrase)
    posix_spawn_file_actions_adddup2(&actions, passphrase.read, passphraseFdInChild);
  if (options.commands) posix_spawn_file_actions_adddup2(&actions, commands.read, commandFdInChild);

  std::vector<std::string> env = childEnvironment();
  std::vector<char*> argp = pointers(argv), envp = pointers(env);
  pid_t pid = -1;
  const int spawnError =
      posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawnError != 0) {
    result.errors = argv[0] + ": " + std::strerror(spawnError);
    return result;
  }
  interruption::setChild(pid);
  result.started = true;

  status.closeWrite();
  output.closeWrite();
  errors.closeWrite();
  // Pass phrase, answers and key blocks are far smaller than a pipe's
  // buffer, so writing them all before reading never blocks.
  std::signal(SIGPIPE, SIG_IGN);
  feed(passphrase, options.passPhrase ? *options.passPhrase + "\n" : std::optional<std::string>());
  feed(commands, options.commands);
  feed(input, options.stdinData);

  try {
    collect(status, output, errors, options, result);
  } catch (...) {
    // The output's consumer failed (a full disk, an interruption): gpg
    // must not outlive the command.
    ::kill(pid, SIGTERM);
    reap(pid);
    throw;
  }
  result.exitCode = reap(pid);
  interruption::check();
  return result;
}

}  // namespace pgp
