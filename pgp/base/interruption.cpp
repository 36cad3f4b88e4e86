#include "base/interruption.h"

#include "base/failure.h"

#include <fcntl.h>
#include <sys/random.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace pgp::interruption {
namespace {

constexpr char interruptedText[] = "\nInterrupted; unfinished output files were removed.\n";
constexpr int signalsHandled[] = {SIGINT, SIGHUP, SIGTERM, SIGQUIT};

// Everything the handler reads is prepared before a signal can come: fixed
// arrays, no allocation, flags of sig_atomic_t.
struct Slot {
  char path[PATH_MAX];
  volatile std::sig_atomic_t used;
};
constexpr int slotCount = 16;  // a command has at most a few temporary files at once
Slot slots[slotCount];

static_assert(sizeof(pid_t) <= sizeof(std::sig_atomic_t));
volatile std::sig_atomic_t signalled = 0;
constexpr int childCount = 4;  // the gpg at work, and a listing beside it
volatile std::sig_atomic_t children[childCount] = {};

int wakePipe[2] = {-1, -1};  // the handler writes one byte; never read

int terminalFd = -1;
termios terminalMode{};
std::string terminalName;  // noted at the start: a hung-up terminal has no name

void restoreTerminal() {
  // A background pgp would be stopped by SIGTTOU; the terminal is not its to restore.
  if (terminalFd >= 0 && ::tcgetpgrp(terminalFd) == ::getpgrp())
    ::tcsetattr(terminalFd, TCSANOW, &terminalMode);
}

void say() {
  [[maybe_unused]] const ssize_t n =
      ::write(STDERR_FILENO, interruptedText, sizeof interruptedText - 1);
}

void onSignal(int) {
  const int savedErrno = errno;
  const bool again = signalled;
  signalled = 1;
  if (!again) {
    [[maybe_unused]] const ssize_t n = ::write(wakePipe[1], "!", 1);
  }
  for (Slot& slot : slots)
    if (slot.used) ::unlink(slot.path);
  restoreTerminal();
  for (const volatile std::sig_atomic_t& child : children)
    if (const pid_t pid = child; pid > 0) {
      ::kill(pid, SIGTERM);
      ::kill(pid, SIGCONT);  // a stopped gpg would not see SIGTERM
    }
  if (again) {
    say();
    ::_exit(Interrupt);
  }
  errno = savedErrno;
}

sigset_t handledSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : signalsHandled) sigaddset(&set, signal);
  return set;
}

bool isPinentry(const std::filesystem::path& process) {
  char name[32] = {};
  const int fd = ::open((process / "comm").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool read = ::read(fd, name, sizeof name - 1) > 0;
  ::close(fd);
  return read && std::strncmp(name, "pinentry", 8) == 0;
}

// The terminal pgp runs on: GPG_TTY, else the one of its standard streams.
std::string ownTerminal() {
  if (const char* named = std::getenv("GPG_TTY"); named && *named) return named;
  for (int fd : {STDIN_FILENO, STDERR_FILENO, STDOUT_FILENO})
    if (::isatty(fd))
      if (const char* name = ::ttyname(fd)) return name;
  return {};
}

void noteTerminalMode() {
  terminalName = ownTerminal();
  terminalFd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminalFd >= 0 && ::tcgetattr(terminalFd, &terminalMode) != 0) {
    ::close(terminalFd);
    terminalFd = -1;
  }
}

// pgp asks for pass phrases itself, but gpg's agent may still start a
// pinentry on its own (to forget a wrong conventional pass phrase); one left
// on pgp's terminal when gpg is gone would hold it: it is closed.
void closePinentryOn(const std::string& terminal) {
  namespace fs = std::filesystem;
  std::error_code error;
  for (const fs::directory_entry& process : fs::directory_iterator("/proc", error)) {
    const std::string pid = process.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos || !isPinentry(process.path()))
      continue;
    for (const fs::directory_entry& fd : fs::directory_iterator(process.path() / "fd", error)) {
      // A terminal that hung up and was closed is shown as deleted.
      const std::string target = fs::read_symlink(fd.path(), error).string();
      if (target == terminal || target == terminal + " (deleted)") {
        ::kill(static_cast<pid_t>(std::stol(pid)), SIGTERM);
        break;
      }
    }
  }
}

}  // namespace

void install() {
  noteTerminalMode();
  if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = wakePipe[1] = -1;
  struct sigaction action {};
  action.sa_handler = onSignal;
  action.sa_mask = handledSet();  // the handler never runs nested
  action.sa_flags = 0;            // no SA_RESTART: a blocked read returns, and the command unwinds
  for (int signal : signalsHandled) {
    struct sigaction previous {};
    if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
      ::sigaction(signal, &action, nullptr);
  }
}

bool happened() { return signalled != 0; }

void check() {
  if (happened()) throw Failure(Interrupt, "Interrupted.");
}

int wakeFd() { return wakePipe[0]; }

int finish() {
  if (!terminalName.empty()) closePinentryOn(terminalName);
  restoreTerminal();
  say();
  return Interrupt;
}

void addChild(pid_t pid) {
  for (volatile std::sig_atomic_t& child : children)
    if (child == 0) {
      child = pid;
      break;
    }
  if (pid > 0 && happened()) ::kill(pid, SIGTERM);  // the signal came while gpg was being started
}

void removeChild(pid_t pid) {
  for (volatile std::sig_atomic_t& child : children)
    if (child == pid) child = 0;
}

int TemporaryName::enter(std::string& pattern, const std::function<int(std::string&)>& make) {
  release();
  if (pattern.size() >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int free = 0;
  while (free < slotCount && slots[free].used) ++free;
  if (free == slotCount) {
    errno = EMFILE;
    return -1;
  }
  const sigset_t handled = handledSet();
  sigset_t previous;
  ::sigprocmask(SIG_BLOCK, &handled, &previous);
  const int result = make(pattern);
  if (result >= 0) {
    std::memcpy(slots[free].path, pattern.c_str(), pattern.size() + 1);
    slots[free].used = 1;
    slot_ = free;
  }
  const int makeError = errno;
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  errno = makeError;
  return result;
}

int TemporaryName::create(std::string& pattern) {
  // Created 0600: it may hold plaintext.
  return enter(pattern, [](std::string& name) { return ::mkostemp(name.data(), O_CLOEXEC); });
}

int TemporaryName::link(const std::string& existing, std::string& pattern) {
  return enter(pattern, [&existing](std::string& name) {
    static constexpr char letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const size_t randomStart = name.size() - 6;
    for (int attempt = 0; attempt < 100; ++attempt) {
      unsigned char random[6];
      if (::getrandom(random, sizeof random, 0) != sizeof random) return -1;
      for (size_t i = 0; i < 6; ++i) name[randomStart + i] = letters[random[i] % 62];
      if (::linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
      if (errno != EEXIST) return -1;
    }
    return -1;
  });
}

void TemporaryName::release() {
  if (slot_ >= 0) slots[slot_].used = 0;
  slot_ = -1;
}

}  // namespace pgp::interruption
