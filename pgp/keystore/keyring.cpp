/*
 * Turns gpg's colon listing into Key records and decides which of them a PGP 2.x pattern selects.
 * feed cuts the bytes into lines, and line builds one key out of several records, handing it to
 * the callback when the next primary key begins. The last key comes out only with finish, so a
 * reader must be finished after its last piece. KeyPattern brings a pattern to upper case once and
 * holds the matching rules, which the free functions apply by building one for each call.
 * gpgSearchTerms turns the same pattern into searches for gpg, whose answer still has to pass
 * through those rules.
 */
#include "keystore/keyring.h"

#include "common/ascii.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <string_view>

namespace pgp {
namespace {

int hexValue(char c) {
  return c >= '0' && c <= '9'   ? c - '0'
         : c >= 'a' && c <= 'f' ? c - 'a' + 10
         : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                : -1;
}

// gpg escapes ':' and other bytes in user IDs as "\xHH".
std::string unescape(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // All four characters must be there and both digits be hex, otherwise the backslash is copied
    // as it stands. "\x3a" gives 3 * 16 + 10 = 58, a colon.
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
        hexValue(text[i + 2]) >= 0 && hexValue(text[i + 3]) >= 0) {
      result += static_cast<char>(hexValue(text[i + 2]) * 16 + hexValue(text[i + 3]));
      i += 3;
    } else {
      result += text[i];
    }
  }
  return result;
}

std::string upper(std::string_view view) { return common::asciiUppered(std::string(view)); }

// The leading decimal digits of a field; a number too large for any date or
// key size the listing can hold stops growing (the listing comes from other
// people's keys).
long long number(std::string_view text) {
  constexpr long long largest = 1LL << 53;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    // value is at most 2^53 before each step, so ten times that plus a digit still fits a long
    // long and cannot overflow.
    value = std::min(largest, value * 10 + (c - '0'));
  }
  return value;
}

bool startsHexPrefix(const std::string& pattern) {
  return pattern.size() >= 2 && pattern[0] == '0' && (pattern[1] == 'x' || pattern[1] == 'X');
}

}  // namespace

void ColonListingReader::feed(const char* data, size_t size) {
  size_t start = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != '\n') continue;
    // A line that lies wholly within this piece is passed on as a view without copying; only one
    // begun in an earlier piece is put together in partial_.
    if (partial_.empty()) {
      line(std::string_view(data + start, i - start));
    } else {
      partial_.append(data + start, i - start);
      line(partial_);
      partial_.clear();
    }
    start = i + 1;
  }
  partial_.append(data + start, size - start);
}

void ColonListingReader::finish() {
  if (!partial_.empty()) {
    // A last line without a line feed still counts. It is moved out first, and partial_ is cleared
    // because a moved-from string has no set content.
    const std::string last = std::move(partial_);
    partial_.clear();
    line(last);
  }
  if (key_) onKey_(*key_);
  // With the key gone, a second call hands out nothing.
  key_.reset();
}

void ColonListingReader::line(std::string_view text) {
  // The fields of gpg's colon format; those past the last colon are empty.
  std::string_view f[21];
  size_t count = 0;
  // Stops after 21 fields and drops what follows. A shorter line leaves the remaining views empty,
  // so the code below may read f[14] of any record without checking count.
  for (size_t start = 0; count < 21;) {
    const size_t colon = text.find(':', start);
    f[count++] = text.substr(start, colon == std::string_view::npos ? colon : colon - start);
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  const std::string_view type = f[0];
  if (type == "pub" || type == "sec") {
    // A new primary key is what shows that the former one is complete. The callback may move its
    // contents away, since emplace then starts afresh.
    if (key_) onKey_(*key_);
    key_.emplace();
    Key& key = *key_;
    key.validity = f[1].empty() ? 0 : f[1][0];
    key.revoked = f[1] == "r";
    key.expired = f[1] == "e";
    key.bits = static_cast<int>(number(f[2]));
    key.keyId = upper(f[4]);
    key.created = static_cast<std::time_t>(number(f[5]));
    // gpg writes capital letters here for what the key as a whole can do, subkeys included, and
    // small ones for the primary key alone; hence the capitals.
    key.disabled = f[11].find('D') != std::string_view::npos;
    key.canEncrypt = f[11].find('E') != std::string_view::npos;
    key.canSign = f[11].find('S') != std::string_view::npos;
    key.hasSecret = type == "sec" || f[14] == "+";
    inSubkey_ = false;
    fingerprintPending_ = true;
  } else if (!key_) {
    return;
  } else if (type == "fpr") {
    // Only the first fingerprint after the primary key's record is taken. A subkey's own "fpr"
    // record comes after its "sub" line, which clears the flag.
    if (fingerprintPending_) key_->fingerprint = upper(f[9]);
    fingerprintPending_ = false;
  } else if (type == "sub" || type == "ssb") {
    inSubkey_ = true;
    fingerprintPending_ = false;
  } else if (type == "uid") {
    key_->userIds.push_back({unescape(f[9]), f[1] == "r", std::string(f[7]), {}});
    // Signatures belong to the last user ID read. Those on a subkey, or on the key itself before
    // its first user ID, are passed over.
    inSubkey_ = false;
  } else if ((type == "sig" || type == "rev") && !inSubkey_ && !key_->userIds.empty()) {
    KeySignature sig;
    sig.check = f[1].empty() ? 0 : f[1][0];
    sig.keyId = upper(f[4]);
    sig.created = static_cast<std::time_t>(number(f[5]));
    sig.signer = unescape(f[9]);
    sig.revocation = type == "rev";
    key_->userIds.back().signatures.push_back(std::move(sig));
  }
}

std::vector<Key> parseColonListing(const std::string& text) {
  std::vector<Key> keys;
  ColonListingReader reader([&keys](Key& key) { keys.push_back(std::move(key)); });
  reader.feed(text.data(), text.size());
  reader.finish();
  return keys;
}

void writeUpperHex(std::string_view bytes, char* out) {
  static constexpr char digits[] = "0123456789ABCDEF";
  for (const unsigned char c : bytes) {
    *out++ = digits[c >> 4];
    *out++ = digits[c & 0xf];
  }
}

std::string upperHex(std::string_view bytes) {
  std::string text(2 * bytes.size(), '\0');
  writeUpperHex(bytes, text.data());
  return text;
}

bool isBadKeyId(const std::string& pattern) {
  if (!startsHexPrefix(pattern)) return false;
  const std::string digits = pattern.substr(2);
  // The unsigned char parameter matters: isxdigit is undefined for negative values, which bytes
  // above 127 can be as plain char.
  return digits.empty() || !std::all_of(digits.begin(), digits.end(),
                                        [](unsigned char c) { return std::isxdigit(c) != 0; });
}

bool isShortKeyId(const std::string& pattern) {
  return pattern.size() == 10 && startsHexPrefix(pattern) && !isBadKeyId(pattern);
}

// byKeyId_ is declared before wanted_ and so is set first, which the second initializer relies on.
// "0x1a2b" gives the digits "1A2B", while "0xyz" is no key ID and becomes the user ID text "0XYZ".
KeyPattern::KeyPattern(const std::string& pattern)
    : byKeyId_(startsHexPrefix(pattern) && !isBadKeyId(pattern)),
      wanted_(upper(byKeyId_ ? pattern.substr(2) : pattern)) {}

bool KeyPattern::matchesUserId(std::string_view userId) const {
  // ASCII letters without regard to case, as gpg compares them.
  static const auto upperOf = [] {
    std::array<char, 256> table{};
    for (int c = 0; c < 256; ++c) table[c] = common::asciiUpper(static_cast<char>(c));
    return table;
  }();
  if (wanted_.empty()) return true;
  if (userId.size() < wanted_.size()) return false;
  const char first = wanted_[0];
  // The length check above keeps userId[at + k] within bounds: 10 characters searched for 4 are
  // tried at positions 0 to 6.
  for (size_t at = 0; at + wanted_.size() <= userId.size(); ++at) {
    if (upperOf[static_cast<unsigned char>(userId[at])] != first) continue;
    size_t k = 1;
    while (k < wanted_.size() && upperOf[static_cast<unsigned char>(userId[at + k])] == wanted_[k])
      ++k;
    if (k == wanted_.size()) return true;
  }
  return false;
}

bool KeyPattern::matchesFingerprint(std::string_view fingerprint) const {
  if (!byKeyId_) return false;
  // Up to eight digits: anywhere in the 8-digit key ID; longer IDs are
  // GnuPG's long key IDs or fingerprints: they name the end.
  const std::string_view shortId =
      fingerprint.substr(fingerprint.size() > 8 ? fingerprint.size() - 8 : 0);
  // "0x2B3C" finds the key ID 1A2B3C4D by its middle, whereas sixteen digits must equal the
  // fingerprint's last sixteen.
  if (wanted_.size() <= 8) return shortId.find(wanted_) != std::string_view::npos;
  // The size is compared first because the subtraction would wrap around for a fingerprint shorter
  // than the pattern.
  return fingerprint.size() >= wanted_.size() &&
         fingerprint.substr(fingerprint.size() - wanted_.size()) == wanted_;
}

bool KeyPattern::matches(const Key& key) const {
  // Answered here so that an empty pattern also selects a key without user IDs, for which
  // matchingUserId could only return null.
  if (wanted_.empty() && !byKeyId_) return true;
  return byKeyId_ ? matchesFingerprint(key.fingerprint) : matchingUserId(key) != nullptr;
}

const UserId* KeyPattern::matchingUserId(const Key& key) const {
  if (byKeyId_ || wanted_.empty()) return nullptr;
  // The pointer returned leads into key.userIds and holds only as long as that vector is left
  // alone.
  for (const UserId& uid : key.userIds)
    if (matchesUserId(uid.text)) return &uid;
  return nullptr;
}

bool keyMatches(const Key& key, const std::string& pattern) {
  return KeyPattern(pattern).matches(key);
}

const UserId* matchingUserId(const Key& key, const std::string& pattern) {
  return KeyPattern(pattern).matchingUserId(key);
}

std::optional<std::vector<std::string>> gpgSearchTerms(const std::string& pattern) {
  if (pattern.empty()) return std::nullopt;
  if (!startsHexPrefix(pattern) || isBadKeyId(pattern))
    return std::vector<std::string>{"*" + pattern};
  const std::string digits = upper(pattern.substr(2));
  if (digits.size() == 8 || digits.size() == 16 || digits.size() == 40)
    return std::vector<std::string>{"0x" + digits};
  if (digits.size() != 6 && digits.size() != 7) return std::nullopt;
  static constexpr char hex[] = "0123456789ABCDEF";
  const size_t free = 8 - digits.size();
  std::vector<std::string> terms;
  // Tries each place the digits can take in an eight-digit ID with each filling of the rest: seven
  // digits give 2 places * 16 fillings = 32 terms, six give 3 * 256 = 768.
  for (size_t at = 0; at <= free; ++at)
    for (unsigned fill = 0; fill < (1u << (4 * free)); ++fill) {
      std::string id;
      for (size_t k = 0; k < free; ++k) id += hex[(fill >> (4 * k)) & 0xf];
      // Puts the first at filler digits before the pattern's and the others after them: "ABCDEF"
      // with fill 0x12 and at 1 gives "2ABCDEF1". The low digit of fill comes first, which does no
      // harm as every value is tried.
      id.insert(at, digits);
      terms.push_back("0x" + id);
    }
  std::sort(terms.begin(), terms.end());
  // Digits that repeat can give one ID twice, as "AAAAAAA" does with filler A at either end.
  // unique drops only neighbours, hence the sort before it.
  terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
  return terms;
}

std::vector<const Key*> matchingKeys(const std::vector<Key>& keys, const std::string& pattern) {
  std::vector<const Key*> result;
  // The result points into keys, which must outlive it unchanged.
  for (const Key& key : keys)
    if (keyMatches(key, pattern)) result.push_back(&key);
  return result;
}

}  // namespace pgp
