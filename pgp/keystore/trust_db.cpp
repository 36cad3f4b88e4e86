#include "keystore/trust_db.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace

std::optional<std::set<std::string>> disabledInTrustDb(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  const bool sized = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                     info.st_size >= static_cast<off_t>(recordLength) &&
                     static_cast<size_t>(info.st_size) <= largestTrustDb &&
                     info.st_size % static_cast<off_t>(recordLength) == 0;
  const size_t size = sized ? static_cast<size_t>(info.st_size) : 0;
  void* mapped = sized ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
  ::close(fd);
  if (mapped == MAP_FAILED) return std::nullopt;
  const auto* bytes = static_cast<const unsigned char*>(mapped);
  std::optional<std::set<std::string>> disabled;
  if (bytes[0] == 1 && bytes[1] == 'g' && bytes[2] == 'p' && bytes[3] == 'g') {
    disabled.emplace();
    for (size_t at = recordLength; at < size; at += recordLength)
      if (bytes[at] == trustRecord && (bytes[at + ownerTrustAt] & disabledFlag))
        disabled->insert(hexOf(bytes + at + fingerprintAt, fingerprintLength));
  }
  ::munmap(mapped, size);
  return disabled;
}

}  // namespace pgp
