#pragma once
// The keys gpg holds, read from `gpg --with-colons --list-keys`, and PGP 2.x's
// rules for finding them: a case-insensitive substring of any user ID, or
// "0x" and hex digits found anywhere in the 8-digit key ID. Whatever matches is
// then handed to gpg by its full fingerprint, so gpg's own matching (which
// differs) never chooses a key.

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pgp {

struct KeySignature {
  std::string keyId;  // 16 hex digits of the signer
  std::time_t created = 0;
  std::string signer;  // the signer's user ID when gpg knows it
  char check = 0;      // '!' good, '-' bad, '?' signer unknown, '%' error, 0 not checked
  bool revocation = false;
};

struct UserId {
  std::string text;
  bool revoked = false;
  std::string hash;  // gpg's name hash, which selects this user ID in --edit-key
  std::vector<KeySignature> signatures;
};

struct Key {
  std::string fingerprint;  // upper-case hex
  std::string keyId;        // 16 upper-case hex digits
  int bits = 0;
  std::time_t created = 0;
  bool revoked = false, expired = false, disabled = false;
  bool hasSecret = false, canEncrypt = false, canSign = false;
  char validity = 0;  // gpg's: f full, u ultimate, m marginal, - unknown ...
  std::vector<UserId> userIds;

  std::string shortId() const { return keyId.size() > 8 ? keyId.substr(keyId.size() - 8) : keyId; }
  bool usable() const { return !revoked && !expired && !disabled; }
};

// Reads gpg's colon listing as it comes, handing out each key once it is
// complete, so that a listing of any size needs no more than one key in memory.
class ColonListingReader {
 public:
  explicit ColonListingReader(std::function<void(Key&)> onKey) : onKey_(std::move(onKey)) {}
  void feed(const char* data, size_t size);
  void finish();  // hands out the last key

 private:
  void line(std::string_view text);
  std::function<void(Key&)> onKey_;
  std::string partial_;  // a line not yet complete
  std::optional<Key> key_;
  bool inSubkey_ = false, fingerprintPending_ = false;
};

std::vector<Key> parseColonListing(const std::string& text);

// PGP 2.x's rule for one pattern, prepared once to be tried on many keys.
// An empty pattern selects every key.
class KeyPattern {
 public:
  explicit KeyPattern(const std::string& pattern);
  bool matches(const Key& key) const;
  // The first user ID a user-ID pattern (not a "0x" key ID) selects; null otherwise.
  const UserId* matchingUserId(const Key& key) const;
  // The parts of the rule, for keys read without a Key (keybox.h).
  bool byKeyId() const { return byKeyId_; }
  // The text or digits looked for, upper case.
  const std::string& wanted() const { return wanted_; }
  bool matchesUserId(std::string_view userId) const;
  bool matchesFingerprint(std::string_view fingerprint) const;  // upper-case hex

 private:
  bool byKeyId_;
  std::string wanted_;  // upper case: a user ID's text, or the hex digits after "0x"
};

// bytes in upper-case hex, two digits a byte, as gpg writes fingerprints and
// key IDs; the first form writes them to out (2 * bytes.size() characters).
void writeUpperHex(std::string_view bytes, char* out);
std::string upperHex(std::string_view bytes);

// True when pattern selects key by PGP 2.x's rules. An empty pattern selects all.
bool keyMatches(const Key& key, const std::string& pattern);
// The first user ID that a user-ID pattern (not a "0x" key ID) selects; null otherwise.
const UserId* matchingUserId(const Key& key, const std::string& pattern);
// "0x" with nothing after it, or "0x" followed by something other than hex digits.
bool isBadKeyId(const std::string& pattern);
// "0x" and eight hex digits: a key ID as listings show it. By PGP's rule it
// selects only keys of that ID; gpg's own search also finds keys whose
// subkeys have it.
bool isShortKeyId(const std::string& pattern);

std::vector<const Key*> matchingKeys(const std::vector<Key>& keys, const std::string& pattern);

// What to ask gpg for so that it lists every key pattern can match by the
// rules above, and as few others as gpg's own search allows (PGP's rule is
// then applied to what it lists): nullopt when gpg cannot narrow it down
// and every key must be listed.
//   user ID text      "*text": gpg's substring search, without regard to
//                     case, as PGP's; the "*" keeps gpg from reading the
//                     text as one of its own forms ("<mail>", "=exact", hex)
//   "0x" 8 digits     that short key ID
//   "0x" 6, 7 digits  every short key ID holding them (768, 32)
//   "0x" 16, 40       the long key ID or fingerprint they are
//   other "0x"        nullopt (too many IDs hold a short fragment)
std::optional<std::vector<std::string>> gpgSearchTerms(const std::string& pattern);

}  // namespace pgp
