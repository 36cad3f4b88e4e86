#pragma once
// gpg's trust database ("trustdb.gpg") read directly, without starting gpg,
// for the one thing pgp asks of it after checking a signature: whether the
// user disabled the signer's key.
//
// The file is a sequence of 40-byte records; the first, the version record,
// begins with 1 and "gpg". A trust record (type 12) holds a key's 20-byte
// fingerprint at byte 2 and its owner trust at byte 22, whose flag 128 says
// the key is disabled. A file that does not begin so, or whose size is no
// whole number of records, is not read: the caller asks gpg instead.

#include <optional>
#include <set>
#include <string>

namespace pgp {

// The fingerprints (40 hex digits, upper case) of the keys the trust
// database at path marks disabled; nullopt when it cannot be read or its
// form is not the one above.
std::optional<std::set<std::string>> disabledInTrustDb(const std::string& path);

}  // namespace pgp
