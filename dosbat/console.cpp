#include "console.hpp"

#include "common/write_all.h"
#include "job_end.hpp"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <climits>

namespace dosbat {

void writeAll(int fd, std::string_view text) {
  common::writeAll(fd, text);  // a failure has nowhere left to be reported
}

void writeOut(std::string_view text) { writeAll(STDOUT_FILENO, text); }

void writeErrorLine(std::string_view message) {
  writeAll(STDERR_FILENO, message);
  writeAll(STDERR_FILENO, "\n");
}

static bool readOneByte(int fd) {
  char byte = 0;
  for (;;) {
    const ssize_t got = ::read(fd, &byte, 1);
    if (got < 0 && errno == EINTR && jobEnd::signal() == 0) continue;
    return got == 1;
  }
}

bool readKey(int fd) {
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0) return readOneByte(fd);

  // One key without Enter and without echo. Ctrl+C counts as a key too, so
  // an interrupt never leaves the terminal in this mode behind a dead dosbat.
  // TCSANOW keeps keys typed ahead: one pressed before the prompt counts.
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(fd, TCSANOW, &raw);
  const bool gotKey = readOneByte(fd);
  ::tcsetattr(fd, TCSANOW, &saved);
  return gotKey;
}

std::string currentDirectory() {
  std::string directory(PATH_MAX, '\0');
  if (!::getcwd(directory.data(), directory.size())) return {};
  directory.resize(std::char_traits<char>::length(directory.c_str()));
  return directory;
}

TerminalSize terminalSize(int fd) {
  TerminalSize size;
  winsize window{};
  if (::ioctl(fd, TIOCGWINSZ, &window) == 0) {
    if (window.ws_row > 1) size.rows = window.ws_row;
    if (window.ws_col > 0) size.columns = window.ws_col;
  }
  return size;
}

std::optional<std::string> readAll(int fd) {
  std::string content;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return content;
    content.append(buffer, static_cast<size_t>(got));
  }
}

}  // namespace dosbat
