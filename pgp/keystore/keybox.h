#pragma once
// GnuPG's key store ("pubring.kbx") read directly, without starting gpg:
// which keys a user ID or key ID can match, and what a key listing shows of
// them. Each record (blob) of the file holds a key's fingerprints and its
// user IDs in the clear, in key ring order; that is all PGP 2.x's rule looks
// at. gpg is then asked about those keys alone, by fingerprint: whether they
// are usable, how far they are certified, whether a secret part exists. A
// record also holds the key's OpenPGP packets, which a listing reads
// (keyblock.h).
//
// The file's layout is GnuPG's (all numbers big-endian, offsets from the
// record's start): a first record of type 1 ("KBXf"), then per key
//   u32 length, u8 type (2: OpenPGP), u8 version (1), u16 flags,
//   u32 keyblock offset, u32 keyblock length,
//   u16 number of keys, u16 size of a key entry (at least 28), per key:
//     20 bytes fingerprint, u32 key ID offset, u16 flags, u16 reserved,
//   u16 serial number length and its bytes,
//   u16 number of user IDs, u16 size of a user ID entry (at least 12), per
//     user ID: u32 offset, u32 length, u16 flags, u8 validity, u8 reserved.
// Records of other types (deleted keys, X.509) are skipped. Anything else
// (another version, a record type or flag not known here, a record that
// does not parse or reaches past its length or the file's end, a file
// shorter than it claims, a key store that is not this file) makes the
// reader give up, and the caller asks gpg instead: a damaged key store
// never decides which key is used.

#include "keystore/keyring.h"

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pgp {

// A key that one of the patterns selects: its fingerprint (upper-case hex)
// and which of them do.
struct KeyboxMatch {
  std::string fingerprint;
  std::vector<bool> selectedBy;
  bool certifiedByOthers = true;  // keyblock.h's certifiedByAnotherKey
};

// A key of the key store as a listing shows it: key is nullopt where only
// gpg can say (keyblock.h); its disabled flag is gpg's trust database's.
struct KeyboxKey {
  std::string fingerprint;
  std::optional<Key> key;
};

// The keys of the key store at path that patterns select by PGP 2.x's
// rules, in key ring order; nullopt when the file cannot be read this way.
std::optional<std::vector<KeyboxMatch>> keyboxMatches(const std::string& path,
                                                      const std::vector<KeyPattern>& patterns);
// The same for a key store's bytes.
std::optional<std::vector<KeyboxMatch>> keyboxMatchesIn(std::string_view data,
                                                        const std::vector<KeyPattern>& patterns);

// The keys one pattern selects (an empty one: every key), in key ring
// order, for a listing; nullopt as above.
std::optional<std::vector<KeyboxKey>> keyboxListing(const std::string& path,
                                                    const std::string& pattern, std::time_t now);
std::optional<std::vector<KeyboxKey>> keyboxListingOf(std::string_view data,
                                                      const std::string& pattern, std::time_t now);

}  // namespace pgp
