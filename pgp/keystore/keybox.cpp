#include "keystore/keybox.h"

#include "keystore/keyblock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace pgp {
namespace {

constexpr unsigned char emptyType = 0, headerType = 1, openPgpType = 2, x509Type = 3;
// Blob flags: bit 0 marks secret material (never set by gpg), bit 1 a key
// gpg holds for a while only and does not search; any other bit is unknown.
constexpr uint32_t knownFlags = 0x1;
// A larger key store is not read here: gpg searches it.
constexpr size_t largestFile = size_t(256) << 20;

// Big-endian numbers and bytes of one record, every read checked against it.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  size_t size() const { return data_.size(); }
  bool has(size_t at, size_t size) const { return at <= data_.size() && size <= data_.size() - at; }
  uint32_t u8(size_t at) const { return static_cast<unsigned char>(data_[at]); }
  uint32_t u16(size_t at) const { return u8(at) << 8 | u8(at + 1); }
  uint32_t u32(size_t at) const { return u16(at) << 16 | u16(at + 2); }
  // The 20 bytes at `at` in upper-case hex.
  void hex(size_t at, char (&text)[40]) const { writeUpperHex(data_.substr(at, 20), text); }
  std::string_view bytes(size_t at, size_t size) const { return data_.substr(at, size); }

 private:
  std::string_view data_;
};

// The records of a key store one after another, each whole: taken from
// memory, or read from a file in blocks into one buffer of its own (a file
// mapped would be a crash if another program shortened it meanwhile, and a
// copy of the whole file costs more than the search). A record stays valid
// until the next is asked for.
class RecordReader {
 public:
  explicit RecordReader(std::string_view data) : view_(data), eof_(true) {}
  RecordReader(int fd, size_t size) : fd_(fd), left_(size) {}

  // The next record; nullopt at the end, or where the bytes do not form a
  // whole record (then failed()).
  std::optional<std::string_view> next() {
    if (!fill(1)) return std::nullopt;
    if (!fill(6)) return fail();
    const size_t length = Reader(view_.substr(pos_)).u32(0);
    if (length < 6 || length > largestFile || !fill(length)) return fail();
    const std::string_view record = view_.substr(pos_, length);
    pos_ += length;
    return record;
  }
  bool failed() const { return failed_; }

 private:
  static constexpr size_t blockSize = size_t(1) << 18;

  std::nullopt_t fail() {
    failed_ = true;
    return std::nullopt;
  }
  // Whether size bytes from pos_ are at hand, reading on as needed; a file
  // that ends before the size it had is changing, and fails.
  bool fill(size_t size) {
    while (view_.size() - pos_ < size) {
      if (eof_) return false;
      const size_t kept = view_.size() - pos_;
      const size_t capacity = std::max(blockSize, size);
      if (capacity > capacity_) {
        auto grown = std::make_unique_for_overwrite<char[]>(capacity);
        std::memcpy(grown.get(), view_.data() + pos_, kept);
        buffer_ = std::move(grown);
        capacity_ = capacity;
      } else {
        std::memmove(buffer_.get(), view_.data() + pos_, kept);
      }
      view_ = std::string_view(buffer_.get(), kept), pos_ = 0;
      const ssize_t n = ::read(fd_, buffer_.get() + kept, std::min(capacity_ - kept, left_));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failed_ = true;
        return false;
      }
      left_ -= static_cast<size_t>(n);
      eof_ = left_ == 0;
      view_ = std::string_view(buffer_.get(), kept + static_cast<size_t>(n));
    }
    return true;
  }

  std::string_view view_;
  size_t pos_ = 0;
  int fd_ = -1;
  size_t left_ = 0;  // bytes of the file not read yet
  bool eof_ = false, failed_ = false;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
};

// The key store at path, open for reading; -1 when it cannot be read, is not
// a regular file, is empty or too large.
int openKeyStore(const std::string& path, size_t& size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
      static_cast<size_t>(info.st_size) > largestFile) {
    ::close(fd);
    return -1;
  }
  size = static_cast<size_t>(info.st_size);
  return fd;
}

// One OpenPGP record: false when its layout is not the one known here; else
// match holds which patterns select it (none: an empty fingerprint).
bool matchRecord(const Reader& in, const std::vector<KeyPattern>& patterns, KeyboxMatch& match,
                 bool everyKey = false) {
  if (!in.has(0, 20) || in.u8(5) != 1 || (in.u16(6) & ~knownFlags) != 0) return false;
  const size_t keyCount = in.u16(16), keySize = in.u16(18);
  size_t at = 20;
  if (keyCount == 0 || keySize < 28 || !in.has(at, keyCount * keySize)) return false;
  const size_t fingerprintAt = at;
  at += keyCount * keySize;
  if (!in.has(at, 2) || !in.has(at + 2, in.u16(at))) return false;
  at += 2 + in.u16(at);  // serial number
  if (!in.has(at, 4)) return false;
  const size_t uidCount = in.u16(at), uidSize = in.u16(at + 2);
  at += 4;
  if (uidSize < 12 || !in.has(at, uidCount * uidSize)) return false;
  match.fingerprint.clear();
  match.selectedBy.assign(patterns.size(), false);
  bool selected = everyKey;
  // The fingerprint in hex only where a key ID pattern needs it, or for a key selected.
  char hex[40];
  bool inHex = false;
  for (size_t p = 0; p < patterns.size(); ++p) {
    if (!patterns[p].byKeyId()) continue;
    if (!inHex) in.hex(fingerprintAt, hex), inHex = true;
    if (patterns[p].matchesFingerprint(std::string_view(hex, sizeof hex)))
      selected = match.selectedBy[p] = true;
  }
  for (size_t i = 0; i < uidCount; ++i, at += uidSize) {
    const size_t offset = in.u32(at), size = in.u32(at + 4);
    if (!in.has(offset, size)) return false;
    for (size_t p = 0; p < patterns.size(); ++p)
      if (!patterns[p].byKeyId() && !match.selectedBy[p] &&
          patterns[p].matchesUserId(in.bytes(offset, size)))
        selected = match.selectedBy[p] = true;
  }
  if (!selected) return true;
  if (!inHex) in.hex(fingerprintAt, hex);
  match.fingerprint.assign(hex, sizeof hex);
  return true;
}

// Walks the records of a key store, handing each OpenPGP record to onKey;
// false when the file is not one known here or onKey refuses a record.
bool eachKeyRecord(RecordReader&& records, const std::function<bool(const Reader&)>& onKey) {
  const std::optional<std::string_view> header = records.next();
  if (!header || header->size() < 12 || Reader(*header).u8(4) != headerType ||
      Reader(*header).u8(5) != 1 || header->substr(8, 4) != "KBXf")
    return false;
  while (const std::optional<std::string_view> data = records.next()) {
    const Reader record(*data);
    switch (record.u8(4)) {
      case emptyType:
      case x509Type: break;
      case openPgpType:
        if (!onKey(record)) return false;
        break;
      default: return false;  // a second header too
    }
  }
  return !records.failed();
}

// What read gives for the records of the key store at path; nullopt when
// the file cannot be read.
template <typename Read>
auto fromFile(const std::string& path, Read read) -> decltype(read(std::declval<RecordReader>())) {
  size_t size = 0;
  const int fd = openKeyStore(path, size);
  if (fd < 0) return std::nullopt;
  auto result = read(RecordReader(fd, size));
  ::close(fd);
  return result;
}

// The keys patterns select among records.
std::optional<std::vector<KeyboxMatch>> matchesIn(RecordReader&& records,
                                                  const std::vector<KeyPattern>& patterns) {
  std::vector<KeyboxMatch> found;
  KeyboxMatch match;
  const bool read = eachKeyRecord(std::move(records), [&](const Reader& record) {
    if (!matchRecord(record, patterns, match)) return false;
    if (!match.fingerprint.empty()) found.push_back(match);
    return true;
  });
  if (!read) return std::nullopt;
  return found;
}

// The keys pattern selects among records, as a listing shows them.
std::optional<std::vector<KeyboxKey>> listingIn(RecordReader&& records, const std::string& pattern,
                                                std::time_t now) {
  const std::vector<KeyPattern> patterns{KeyPattern(pattern)};
  std::vector<KeyboxKey> found;
  KeyboxMatch match;
  const bool read = eachKeyRecord(std::move(records), [&](const Reader& record) {
    if (!matchRecord(record, patterns, match, pattern.empty())) return false;
    if (match.fingerprint.empty()) return true;
    const size_t offset = record.u32(8), length = record.u32(12);
    if (!record.has(offset, length)) return false;
    KeyboxKey& listed = found.emplace_back();
    listed.fingerprint = match.fingerprint;
    const std::string keyId = match.fingerprint.substr(match.fingerprint.size() - 16);
    listed.key = keyFromKeyblock(record.bytes(offset, length), keyId, now);
    if (listed.key) {
      listed.key->fingerprint = match.fingerprint;
      listed.key->keyId = keyId;
    }
    return true;
  });
  if (!read) return std::nullopt;
  return found;
}

}  // namespace

std::optional<std::vector<KeyboxMatch>> keyboxMatchesIn(std::string_view data,
                                                        const std::vector<KeyPattern>& patterns) {
  return matchesIn(RecordReader(data), patterns);
}

std::optional<std::vector<KeyboxMatch>> keyboxMatches(const std::string& path,
                                                      const std::vector<KeyPattern>& patterns) {
  return fromFile(path,
                  [&](RecordReader&& records) { return matchesIn(std::move(records), patterns); });
}

std::optional<std::vector<KeyboxKey>> keyboxListingOf(std::string_view data,
                                                      const std::string& pattern, std::time_t now) {
  return listingIn(RecordReader(data), pattern, now);
}

std::optional<std::vector<KeyboxKey>> keyboxListing(const std::string& path,
                                                    const std::string& pattern, std::time_t now) {
  return fromFile(
      path, [&](RecordReader&& records) { return listingIn(std::move(records), pattern, now); });
}

}  // namespace pgp
