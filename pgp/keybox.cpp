#include "keybox.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdint>
#include <string_view>

namespace pgp {
namespace {

constexpr unsigned char headerType = 1;
constexpr unsigned char openPgpType = 2;

class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  bool has(size_t at, size_t size) const { return at <= data_.size() && size <= data_.size() - at; }
  uint32_t u8(size_t at) const { return static_cast<unsigned char>(data_[at]); }
  uint32_t u16(size_t at) const { return u8(at) << 8 | u8(at + 1); }
  uint32_t u32(size_t at) const { return u16(at) << 16 | u16(at + 2); }
  // The 20 bytes at `at` in upper-case hex.
  void hex(size_t at, char (&text)[40]) const {
    static constexpr char digits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < 20; ++i) {
      text[2 * i] = digits[u8(at + i) >> 4];
      text[2 * i + 1] = digits[u8(at + i) & 0xf];
    }
  }
  std::string_view bytes(size_t at, size_t size) const { return data_.substr(at, size); }

 private:
  std::string_view data_;
};

// The file mapped into memory, read-only: nothing is copied.
class Mapped {
 public:
  explicit Mapped(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
      // Populated at once: one call maps every page, rather than a fault per few.
      void* at = ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ,
                        MAP_PRIVATE | MAP_POPULATE, fd, 0);
      if (at != MAP_FAILED) {
        data_ = static_cast<const char*>(at);
        size_ = static_cast<size_t>(info.st_size);
      }
    }
    ::close(fd);
  }
  ~Mapped() {
    if (data_) ::munmap(const_cast<char*>(data_), size_);
  }
  Mapped(const Mapped&) = delete;
  Mapped& operator=(const Mapped&) = delete;
  bool ok() const { return data_ != nullptr; }
  std::string_view view() const { return {data_, size_}; }

 private:
  const char* data_ = nullptr;
  size_t size_ = 0;
};

// One OpenPGP record: false when its layout is not the one known here; else
// match holds which patterns select it (none: an empty fingerprint).
bool matchRecord(const Reader& in, size_t start, size_t length,
                 const std::vector<KeyPattern>& patterns, KeyboxMatch& match) {
  if (in.u8(start + 5) != 1 || length < 20) return false;
  const size_t keyCount = in.u16(start + 16), keySize = in.u16(start + 18);
  size_t at = start + 20;
  if (keyCount == 0 || keySize < 28 || !in.has(at, keyCount * keySize)) return false;
  char hex[40];
  in.hex(at, hex);
  const std::string_view fingerprint(hex, sizeof hex);
  at += keyCount * keySize;
  if (!in.has(at, 2)) return false;
  at += 2 + in.u16(at);  // serial number
  if (!in.has(at, 4)) return false;
  const size_t uidCount = in.u16(at), uidSize = in.u16(at + 2);
  at += 4;
  if (uidSize < 12 || !in.has(at, uidCount * uidSize)) return false;
  match.fingerprint.clear();
  match.selectedBy.assign(patterns.size(), false);
  bool selected = false;
  for (size_t p = 0; p < patterns.size(); ++p)
    if (patterns[p].byKeyId() && patterns[p].matchesFingerprint(fingerprint))
      selected = match.selectedBy[p] = true;
  for (size_t i = 0; i < uidCount; ++i, at += uidSize) {
    const size_t offset = in.u32(at), size = in.u32(at + 4);
    if (offset > length || size > length - offset) return false;
    for (size_t p = 0; p < patterns.size(); ++p)
      if (!patterns[p].byKeyId() && !match.selectedBy[p] &&
          patterns[p].matchesUserId(in.bytes(start + offset, size)))
        selected = match.selectedBy[p] = true;
  }
  if (selected) match.fingerprint = fingerprint;
  return true;
}

}  // namespace

std::optional<std::vector<KeyboxMatch>> keyboxMatches(const std::string& path,
                                                      const std::vector<KeyPattern>& patterns) {
  const Mapped file(path);
  if (!file.ok()) return std::nullopt;
  const std::string_view data = file.view();
  const Reader in(data);
  if (!in.has(0, 12) || in.u8(4) != headerType || data.substr(8, 4) != "KBXf") return std::nullopt;
  std::vector<KeyboxMatch> found;
  KeyboxMatch match;
  for (size_t start = 0; start < data.size();) {
    if (!in.has(start, 6)) return std::nullopt;
    const size_t length = in.u32(start);
    if (length < 6 || !in.has(start, length)) return std::nullopt;
    if (in.u8(start + 4) == openPgpType) {
      if (!matchRecord(in, start, length, patterns, match)) return std::nullopt;
      if (!match.fingerprint.empty()) found.push_back(match);
    }
    start += length;
  }
  return found;
}

}  // namespace pgp
