// Writing a whole buffer to a descriptor, as every program here needs it:
// a write that a signal interrupted is made again, and one that wrote only
// part goes on with the rest.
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

}  // namespace common
