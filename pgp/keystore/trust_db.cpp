#include "keystore/trust_db.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <vector>

namespace pgp {
namespace {

constexpr size_t recordLength = 40;
constexpr unsigned char trustRecord = 12;
constexpr size_t fingerprintAt = 2, fingerprintLength = 20, ownerTrustAt = 22;
constexpr unsigned char disabledFlag = 128;
// Far more than the records of a million keys.
constexpr size_t largestTrustDb = size_t{1} << 30;

std::string hexOf(const unsigned char* bytes, size_t length) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string hex(2 * length, '0');
  for (size_t i = 0; i < length; ++i) {
    hex[2 * i] = digits[bytes[i] >> 4];
    hex[2 * i + 1] = digits[bytes[i] & 15];
  }
  return hex;
}

// Reads exactly size bytes; false at an error or the file's end.
bool readAll(int fd, unsigned char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::optional<std::set<std::string>> disabledInTrustDb(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::set<std::string>> disabled;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      info.st_size >= static_cast<off_t>(recordLength) &&
      static_cast<size_t>(info.st_size) <= largestTrustDb &&
      info.st_size % static_cast<off_t>(recordLength) == 0) {
    // Read in blocks of whole records, not mapped: gpg may change the file
    // meanwhile, and a mapping cut short would end pgp.
    std::vector<unsigned char> block(1024 * recordLength);
    bool first = true, whole = true;
    for (size_t left = static_cast<size_t>(info.st_size); left > 0 && whole;) {
      const size_t want = std::min(left, block.size());
      whole = readAll(fd, block.data(), want);
      if (!whole) break;
      left -= want;
      size_t at = 0;
      if (first) {
        first = false;
        if (block[0] != 1 || block[1] != 'g' || block[2] != 'p' || block[3] != 'g') break;
        disabled.emplace();
        at = recordLength;
      }
      for (; at < want; at += recordLength)
        if (block[at] == trustRecord && (block[at + ownerTrustAt] & disabledFlag))
          disabled->insert(hexOf(block.data() + at + fingerprintAt, fingerprintLength));
    }
    if (!whole) disabled.reset();
  }
  ::close(fd);
  return disabled;
}

}  // namespace pgp
