#include "secret_line.hpp"

#include "console.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace dosbat::secretLine {

namespace {

constexpr size_t capacity = 4096;  // the line, its line break and nothing else
alignas(4096) char line[capacity];
size_t length = 0;
bool held = false;

void guardMemory() {
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  ::mlock(line, sizeof line);  // best effort: never written to swap
}

}  // namespace

bool take() {
  const char* name = std::getenv("PGPPASSFD");
  if (!name) return true;
  const std::string number = name;
  ::unsetenv("PGPPASSFD");
  char* end = nullptr;
  const long fd = std::strtol(number.c_str(), &end, 10);
  if (number.empty() || *end != '\0' || fd < 0) {
    writeErrorLine("dosbat: PGPPASSFD does not name a descriptor");
    return false;
  }
  guardMemory();
  length = 0;
  // Standard input, output or error stay open: they are the batch's too.
  const auto done = [fd] {
    if (fd > STDERR_FILENO) ::close(static_cast<int>(fd));
  };
  for (;;) {
    char c = 0;
    const ssize_t got = ::read(static_cast<int>(fd), &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      writeErrorLine("dosbat: cannot read PGPPASSFD: " + std::string(std::strerror(errno)));
      done();
      wipe();
      return false;
    }
    if (got == 0 || c == '\n') break;
    if (length + 1 >= capacity) {
      writeErrorLine("dosbat: the line of PGPPASSFD is longer than 4095 bytes");
      done();
      wipe();
      return false;
    }
    line[length++] = c;
  }
  done();
  if (length > 0 && line[length - 1] == '\r') --length;
  line[length++] = '\n';
  held = true;
  return true;
}

bool present() { return held; }

int freshPipe() {
  if (!held) return -1;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
  // Far smaller than a pipe's buffer: written whole at once, never blocking.
  const bool written = ::write(ends[1], line, length) == static_cast<ssize_t>(length);
  ::close(ends[1]);
  if (!written) {
    ::close(ends[0]);
    return -1;
  }
  return ends[0];
}

void wipe() {
  ::explicit_bzero(line, sizeof line);
  length = 0;
  held = false;
}

}  // namespace dosbat::secretLine
