/*
 * Collects output in a memory buffer and, once that passes its limit, moves the whole buffer to
 * the end of a scratch file. The file therefore holds the earlier bytes and memory the later ones,
 * and releasing sends them in that order. Both ways out finish by emptying the two stores, so
 * holding can start again.
 */
#include "io/held_output.h"

#include "base/failure.h"
#include "common/write_all.h"
#include "io/output_file.h"
#include "io/wipe.h"

#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace pgp::heldOutput {
namespace {

constexpr size_t mostInMemory = 8 << 20;

std::string held;    // what is held in memory
int spill = -1;      // the scratch file, once memory is not enough
size_t spilled = 0;  // what it holds, from its start

[[noreturn]] void fail(const std::string& what) {
  throw Failure(InvalidFileError, what + ": " + std::strerror(errno) + ".");
}

void writeAll(int fd, const char* data, size_t size, const char* what) {
  if (!common::writeAll(fd, data, size)) fail(what);
}

void spillHeld() {
  if (spill < 0) {
    std::string pattern = scratchFilePattern("output");
    spill = ::mkstemp(pattern.data());
    if (spill < 0) fail("Cannot make a scratch file for standard output");
    ::unlink(pattern.c_str());
  }
  writeAll(spill, held.data(), held.size(), "Cannot write a scratch file for standard output");
  spilled += held.size();
  held.clear();
}

}  // namespace

void write(const char* data, size_t size) {
  held.append(data, size);
  // Exactly 8 MiB stays in memory; one byte more moves everything, not just the excess.
  if (held.size() > mostInMemory) spillHeld();
}

void discard() {
  held.clear();
  if (spill >= 0) {
    overwriteWithRandomData(spill);
    // The file stays open for reuse. Without the seek, the next spill would land at the old
    // offset, behind a gap of zeros.
    if (::ftruncate(spill, 0) != 0 || ::lseek(spill, 0, SEEK_SET) != 0) {
      ::close(spill);
      spill = -1;
    }
  }
  spilled = 0;
}

void release(const std::function<void(char*, size_t)>& convert) {
  if (spilled > 0) {
    if (::lseek(spill, 0, SEEK_SET) != 0) fail("Cannot read back the scratch file");
    char block[1 << 16];
    for (size_t left = spilled; left > 0;) {
      const ssize_t n = ::read(spill, block, left < sizeof block ? left : sizeof block);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) fail("Cannot read back the scratch file");
      // Blocks end at arbitrary bytes, so convert cannot count on seeing a whole line or
      // character.
      if (convert) convert(block, static_cast<size_t>(n));
      writeAll(STDOUT_FILENO, block, static_cast<size_t>(n), "Cannot write to standard output");
      left -= static_cast<size_t>(n);
    }
  }
  if (convert) convert(held.data(), held.size());
  writeAll(STDOUT_FILENO, held.data(), held.size(), "Cannot write to standard output");
  discard();
}

}  // namespace pgp::heldOutput
