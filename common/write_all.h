// Writing a whole buffer to a descriptor, as every program here needs it:
// a write that a signal interrupted is made again, and one that wrote only
// part goes on with the rest. Also the overwriting of a file that may hold
// plaintext.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace common {

// Writes the `size` bytes at `data` to `fd`. False when a write failed
// (errno says why, EIO for one that wrote nothing); what was written
// before stays written.
inline bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

inline bool writeAll(int fd, std::string_view text) {
  return writeAll(fd, text.data(), text.size());
}

// Overwrites the first `size` bytes of the open file `fd` with zeros and
// syncs it to disk, so that what it held does not linger in its blocks
// (best effort: a copy-on-write or flash file system may keep the old
// ones). A write that fails ends the overwriting; the sync is still made.
inline void overwriteWithZeros(int fd, off_t size) {
  static const char zeros[1 << 16] = {};
  ::lseek(fd, 0, SEEK_SET);
  for (off_t left = size; left > 0;) {
    const auto n =
        static_cast<std::size_t>(left < off_t{sizeof zeros} ? left : off_t{sizeof zeros});
    if (!writeAll(fd, zeros, n)) break;
    left -= static_cast<off_t>(n);
  }
  ::fsync(fd);
}

}  // namespace common
