#include "report.hpp"

#include "console.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

namespace dosbat {

namespace {

constexpr size_t longestResult = 4096;

std::string printable(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return out;
}

}  // namespace

void Report::append(const std::string& line) const {
  if (file_.empty()) return;
  // Appended to the file its caller made; never created anew. One write
  // for the whole line, so that lines never mix.
  const int fd = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return;
  writeAll(fd, line + "\n");
  ::close(fd);
}

void Report::started(int line, std::string_view program) const {
  append("started " + std::to_string(line) + " " + printable(program));
}

void Report::ended(int line, std::string_view program, int waitStatus) const {
  const std::string how = WIFSIGNALED(waitStatus)
                              ? "signal=" + std::to_string(WTERMSIG(waitStatus))
                              : "exit=" + std::to_string(WEXITSTATUS(waitStatus));
  append("ended " + std::to_string(line) + " " + how + " " + printable(program));
}

void Report::result(int line, std::string_view text) const {
  append("result " + std::to_string(line) + " " + printable(text));
}

void Report::notStarted(int line, std::string_view program, std::string_view cause) const {
  append("failed " + std::to_string(line) + " " + printable(program) + ": " + printable(cause));
}

ResultPipe::ResultPipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return;
  readEnd_ = ends[0];
  writeEnd_ = ends[1];
}

ResultPipe::~ResultPipe() {
  for (const int fd : {readEnd_, writeEnd_})
    if (fd >= 0) ::close(fd);
}

std::string ResultPipe::inChild() const {
  ::fcntl(writeEnd_, F_SETFD, 0);
  return "PGPRESULTFD=" + std::to_string(writeEnd_);
}

void ResultPipe::closeWriteEnd() {
  if (writeEnd_ >= 0) ::close(writeEnd_);
  writeEnd_ = -1;
}

std::string ResultPipe::take() {
  if (readEnd_ < 0) return {};
  ::fcntl(readEnd_, F_SETFL, ::fcntl(readEnd_, F_GETFL) | O_NONBLOCK);
  std::string text;
  char buffer[1024];
  while (text.size() < longestResult && text.find('\n') == std::string::npos) {
    const ssize_t got = ::read(readEnd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  text = text.substr(0, std::min(text.find('\n'), longestResult));
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

}  // namespace dosbat
