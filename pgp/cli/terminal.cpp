/*
 * Holds the dialogue on /dev/tty, so questions work even when standard input and output are
 * redirected. Each question opens the terminal through open(), which throws where nothing can be
 * asked, writes with put() and reads with readLine(). As readLine() also returns when a signal
 * interrupts it, the asking methods call interruption::check() before they use the answer.
 */
#include "cli/terminal.h"

#include "base/failure.h"
#include "base/interruption.h"
#include "base/printable.h"
#include "common/ascii.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>

namespace pgp {
namespace {

// Closes the descriptor however the asking method is left. Copying is barred because two owners
// would close it twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

 private:
  int fd_;
};

void put(int fd, const std::string& text) {
  const std::string shown = printableLines(text);
  [[maybe_unused]] ssize_t n = ::write(fd, shown.data(), shown.size());
}

// Ends at the line's end, end of file, or an interrupting signal (even one
// that came just before the read began).
template <typename Text = std::string>
Text readLine(int fd) {
  // Pass phrases are read with Text as SecretString, so they do not gather in a std::string.
  Text line;
  char c;
  while (!interruption::happened()) {
    pollfd waits[2] = {{fd, POLLIN, 0}, {interruption::wakeFd(), POLLIN, 0}};
    if (::poll(waits, waits[1].fd >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) break;
    // After EINTR revents is still 0, so the loop goes round and tests for the interruption again.
    if (interruption::happened() || !(waits[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    // Reading single bytes leaves whatever follows the newline for the next question.
    if (::read(fd, &c, 1) != 1 || c == '\n') break;
    line.push_back(c);
  }
  SecretString::wipe(&c, 1);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

bool Terminal::available() const {
  if (settings_.batchMode) return false;
  const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

int Terminal::open(const std::string& what) const {
  if (settings_.batchMode)
    throw Failure(NoBatch, what + " would need an answer, and +batchmode asks nothing.");
  const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (fd < 0)
    throw Failure(NoBatch, what + " would need an answer, and there is no terminal to ask on.");
  return fd;
}

bool Terminal::confirm(const std::string& question, bool defaultYes,
                       const std::string& what) const {
  // With +force the terminal is not opened, so this succeeds even under +batchmode.
  return settings_.force || confirmEvenIfForced(question, defaultYes, what);
}

bool Terminal::confirmEvenIfForced(const std::string& question, bool defaultYes,
                                   const std::string& what) const {
  Fd tty(open(what));
  put(tty.get(), question + (defaultYes ? " (Y/n)? " : " (y/N)? "));
  const std::string answer = readLine(tty.get());
  // Has to come before the test for an empty answer: an interrupted read can return an empty line,
  // which would count as the default.
  interruption::check();
  if (answer.empty()) return defaultYes;
  return common::asciiLower(answer[0]) == 'y';
}

std::string Terminal::askLine(const std::string& prompt, const std::string& what) const {
  Fd tty(open(what));
  put(tty.get(), prompt);
  std::string line = readLine(tty.get());
  interruption::check();
  return line;
}

void Terminal::tell(const std::string& line) const {
  const int fd = ::open("/dev/tty", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  put(fd, line + "\n");
  ::close(fd);
}

SecretString Terminal::askPassPhrase(const std::string& prompt) const {
  Fd tty(open("The pass phrase"));
  // Echo goes off before the prompt shows, so that nothing typed at once is
  // shown; what was typed ahead is kept.
  termios saved{};
  // If tcgetattr() fails, saved holds no real state and must not be restored, so hide stays false.
  const bool hide = !settings_.showPass && tcgetattr(tty.get(), &saved) == 0;
  if (hide) {
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    tcsetattr(tty.get(), TCSADRAIN, &quiet);
  }
  put(tty.get(), prompt);
  SecretString phrase = readLine<SecretString>(tty.get());
  if (hide) {
    // Echo comes back before interruption::check(), so an interrupted prompt does not leave the
    // terminal silent.
    tcsetattr(tty.get(), TCSADRAIN, &saved);
    put(tty.get(), "\n");
  }
  interruption::check();
  return phrase;
}

}  // namespace pgp
