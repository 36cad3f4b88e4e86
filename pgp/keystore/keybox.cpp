#include "keystore/keybox.h"

#include "common/write_all.h"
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
    offset_ = consumed_;
    consumed_ += length;
    return record;
  }
  bool failed() const { return failed_; }
  // Where the record last returned starts, from the start of the key store.
  size_t offset() const { return offset_; }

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
  size_t offset_ = 0, consumed_ = 0;
};

// The key store at path, open for reading; -1 when it cannot be read, is not
// a regular file, is empty or too large.
int openKeyStore(const std::string& path, size_t& size, struct stat& info) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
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

// Whether a key another key certified: its validity then depends on those
// keys (a damaged key block counts as certified, for gpg to judge).
void noteCertification(const Reader& record, KeyboxMatch& match) {
  const size_t offset = record.u32(8), length = record.u32(12);
  match.certifiedByOthers =
      !record.has(offset, length) ||
      certifiedByAnotherKey(record.bytes(offset, length),
                            match.fingerprint.substr(match.fingerprint.size() - 16));
}

// A search by key ID of a large key store reads a small index beside it in
// place of the whole store: each OpenPGP record's offset and its key's
// 8-digit key ID, in key ring order, written by the last search that read the
// whole store. The index holds for one state of the store alone (the same
// file, size, modification and change times, as fstat gave them before that
// read), and every record it points to is read again and must still be the
// key it names; anything else, or no index, and the search reads the whole
// store and writes the index anew. Small stores are read whole each time.
constexpr size_t indexedStoreSize = size_t(256) << 10;
constexpr char indexMagic[8] = {'p', 'g', 'p', 'k', 'i', 'd', 'x', '1'};

struct IndexHeader {
  char magic[8];
  uint64_t device, inode, size, count;
  int64_t modified, modifiedNs, changed, changedNs;
  uint64_t checksum;  // of the entries, so that a damaged index is not believed
};

struct IndexEntry {
  uint32_t offset;
  char keyId[4];  // the last four bytes of the fingerprint
};

IndexHeader indexHeaderFor(const struct stat& store, size_t count) {
  IndexHeader header{};
  std::memcpy(header.magic, indexMagic, sizeof indexMagic);
  header.device = store.st_dev, header.inode = store.st_ino;
  header.size = static_cast<uint64_t>(store.st_size), header.count = count;
  header.modified = store.st_mtim.tv_sec, header.modifiedNs = store.st_mtim.tv_nsec;
  header.changed = store.st_ctim.tv_sec, header.changedNs = store.st_ctim.tv_nsec;
  return header;
}

bool sameStore(const IndexHeader& a, const IndexHeader& b) {
  return std::memcmp(a.magic, b.magic, sizeof a.magic) == 0 && a.device == b.device &&
         a.inode == b.inode && a.size == b.size && a.modified == b.modified &&
         a.modifiedNs == b.modifiedNs && a.changed == b.changed && a.changedNs == b.changedNs;
}

uint64_t checksumOf(const std::vector<IndexEntry>& entries) {
  static_assert(sizeof(IndexEntry) == sizeof(uint64_t));
  uint64_t sum = 0xcbf29ce484222325;
  for (const IndexEntry& entry : entries) {
    uint64_t word;
    std::memcpy(&word, &entry, sizeof word);
    sum = (sum ^ word) * 0x100000001b3;
  }
  return sum;
}

IndexEntry indexEntry(const Reader& record, size_t offset) {
  IndexEntry entry{static_cast<uint32_t>(offset), {}};
  std::memcpy(entry.keyId, record.bytes(36, 4).data(), 4);
  return entry;
}

// The hidden file beside the key store that holds its index.
std::string indexPathOf(const std::string& store) {
  const size_t slash = store.rfind('/');
  const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  return store.substr(0, nameAt) + "." + store.substr(nameAt) + ".pgp-index";
}

// Whether every pattern is a key ID of at most eight digits: the searches
// the index answers (longer IDs and names read the store).
bool byShortKeyIds(const std::vector<KeyPattern>& patterns) {
  return !patterns.empty() && std::all_of(patterns.begin(), patterns.end(), [](const auto& p) {
    return p.byKeyId() && p.wanted().size() <= 8;
  });
}

// The index of the store in its state `header`; nullopt when there is none
// for that state.
std::optional<std::vector<IndexEntry>> readIndex(const std::string& path,
                                                 const IndexHeader& header) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::vector<IndexEntry>> entries;
  IndexHeader stored{};
  struct stat info {};
  if (::fstat(fd, &info) == 0 && ::read(fd, &stored, sizeof stored) == ssize_t(sizeof stored) &&
      sameStore(stored, header) && stored.count <= header.size / 6 &&
      static_cast<uint64_t>(info.st_size) == sizeof stored + stored.count * sizeof(IndexEntry)) {
    std::vector<IndexEntry> read(stored.count);
    const size_t bytes = read.size() * sizeof(IndexEntry);
    if (::read(fd, read.data(), bytes) == ssize_t(bytes) && checksumOf(read) == stored.checksum)
      entries = std::move(read);
  }
  ::close(fd);
  return entries;
}

// Writes the index under a scratch name and renames it into place, so that
// a reader finds a whole index or none; a failure leaves no index.
void writeIndex(const std::string& path, IndexHeader header,
                const std::vector<IndexEntry>& entries) {
  std::string scratch = path + ".XXXXXX";
  header.checksum = checksumOf(entries);
  const int fd = ::mkostemp(scratch.data(), O_CLOEXEC);
  if (fd < 0) return;
  const size_t bytes = entries.size() * sizeof(IndexEntry);
  const bool written =
      common::writeAll(fd, reinterpret_cast<const char*>(&header), sizeof header) &&
      common::writeAll(fd, reinterpret_cast<const char*>(entries.data()), bytes);
  if (::close(fd) != 0 || !written || ::rename(scratch.c_str(), path.c_str()) != 0)
    ::unlink(scratch.c_str());
}

// The record at offset of the open store, read whole; empty when it is not
// there or not whole.
std::string recordAt(int fd, size_t offset, size_t storeSize) {
  char length[4];
  if (offset > storeSize - 6 || ::pread(fd, length, 4, static_cast<off_t>(offset)) != 4) return {};
  const size_t size = Reader(std::string_view(length, 4)).u32(0);
  if (size < 20 || size > storeSize - offset) return {};
  std::string record(size, '\0');
  if (::pread(fd, record.data(), size, static_cast<off_t>(offset)) != ssize_t(size)) return {};
  return record;
}

// The keys the patterns select, found through the index; nullopt when the
// index does not hold for the store as it is now.
std::optional<std::vector<KeyboxMatch>> matchesByIndex(int fd, const std::vector<IndexEntry>& index,
                                                       size_t storeSize,
                                                       const std::vector<KeyPattern>& patterns) {
  std::vector<KeyboxMatch> found;
  KeyboxMatch match;
  char keyId[8];
  for (const IndexEntry& entry : index) {
    writeUpperHex(std::string_view(entry.keyId, 4), keyId);
    const bool selected = std::any_of(patterns.begin(), patterns.end(), [&](const auto& p) {
      return p.matchesFingerprint(std::string_view(keyId, sizeof keyId));
    });
    if (!selected) continue;
    const std::string record = recordAt(fd, entry.offset, storeSize);
    const Reader in(record);
    if (record.empty() || in.u8(4) != openPgpType || !matchRecord(in, patterns, match) ||
        std::memcmp(record.data() + 36, entry.keyId, 4) != 0 || match.fingerprint.empty())
      return std::nullopt;
    noteCertification(in, match);
    found.push_back(match);
  }
  return found;
}

// Walks the records of a key store, handing each OpenPGP record to onKey;
// false when the file is not one known here or onKey refuses a record.
bool eachKeyRecord(RecordReader&& records,
                   const std::function<bool(const Reader&, size_t offset)>& onKey) {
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
        if (!onKey(record, records.offset())) return false;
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
  struct stat info {};
  const int fd = openKeyStore(path, size, info);
  if (fd < 0) return std::nullopt;
  auto result = read(RecordReader(fd, size));
  ::close(fd);
  return result;
}

// The keys patterns select among records.
std::optional<std::vector<KeyboxMatch>> matchesIn(RecordReader&& records,
                                                  const std::vector<KeyPattern>& patterns,
                                                  std::vector<IndexEntry>* index = nullptr) {
  std::vector<KeyboxMatch> found;
  KeyboxMatch match;
  const bool read = eachKeyRecord(std::move(records), [&](const Reader& record, size_t offset) {
    if (!matchRecord(record, patterns, match)) return false;
    if (index) index->push_back(indexEntry(record, offset));
    if (match.fingerprint.empty()) return true;
    noteCertification(record, match);
    found.push_back(match);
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
  const bool read = eachKeyRecord(std::move(records), [&](const Reader& record, size_t) {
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
  size_t size = 0;
  struct stat info {};
  const int fd = openKeyStore(path, size, info);
  if (fd < 0) return std::nullopt;
  std::optional<std::vector<KeyboxMatch>> found;
  if (size >= indexedStoreSize && byShortKeyIds(patterns)) {
    const std::string indexPath = indexPathOf(path);
    if (const auto index = readIndex(indexPath, indexHeaderFor(info, 0)))
      found = matchesByIndex(fd, *index, size, patterns);
    if (!found) {
      std::vector<IndexEntry> index;
      found = matchesIn(RecordReader(fd, size), patterns, &index);
      if (found) writeIndex(indexPath, indexHeaderFor(info, index.size()), index);
    }
  } else {
    found = matchesIn(RecordReader(fd, size), patterns);
  }
  ::close(fd);
  return found;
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
