/*
 * Gathers sentences while the command runs and writes them with the exit code as one line to the
 * descriptor taken from the environment. Without a usable descriptor, sentences are still gathered
 * but writing does nothing.
 */
#include "io/result_line.h"

#include "base/printable.h"
#include "common/write_all.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>

namespace pgp::resultLine {
namespace {

int descriptor = -1;
std::string sentences;

// Each line of a text becomes a sentence of the one line ("Signature made
// 1994/05/01 12:30 GMT" gets its full stop).
void append(std::string& text, const std::string& lines) {
  for (size_t start = 0; start <= lines.size();) {
    size_t end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    std::string line = lines.substr(start, end - start);
    start = end + 1;
    // For a line of blanks the search gives npos, which erases it all; the next search gives npos
    // too, and npos + 1 wraps to 0, which is harmless.
    line.erase(0, line.find_first_not_of(' '));
    line.erase(line.find_last_not_of(' ') + 1);
    if (line.empty()) continue;
    if (std::string(".!?:").find(line.back()) == std::string::npos) line += '.';
    if (!text.empty()) text += ' ';
    text += line;
  }
}

}  // namespace

void open() {
  const char* name = std::getenv("PGPRESULTFD");
  if (name && *name) {
    char* end = nullptr;
    const long fd = std::strtol(name, &end, 10);
    // "7x" fails the end check, 0 to 2 are refused, and fcntl fails for a number that is not open.
    if (*end == '\0' && fd > 2 && ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC) == 0)
      descriptor = static_cast<int>(fd);
  }
  ::unsetenv("PGPRESULTFD");
}

void note(const std::string& sentence) { append(sentences, sentence); }

void write(int exitCode, const std::string& failure) {
  if (descriptor < 0) return;
  std::string text = sentences;
  append(text, failure);
  const std::string line =
      std::to_string(exitCode) + (text.empty() ? "" : " ") + printable(text) + "\n";
  common::writeAll(descriptor, line);
}

}  // namespace pgp::resultLine
