#pragma once
// What a key listing shows of a key, read from the key's own OpenPGP packets
// (RFC 4880) as gpg stores them in its key store: the primary key's size and
// creation date and the user IDs, in their order.
//
// Whether a key is revoked or has expired is gpg's judgement (it checks the
// signatures), so the packets settle it here only where no judgement is
// needed: a key with no key-revocation signature at all, and with no
// signature of its primary part setting an expiry that has passed or
// expiring itself, is neither. Which user ID gpg lists first is its primary
// one, settled here where the key's own certifications make it clear-cut.
// Any other key, and any packet not known here (a key version other
// than 4, an algorithm or curve not listed here, a damaged packet), gives
// nullopt: gpg is then asked about that key.

#include "keystore/keyring.h"

#include <ctime>
#include <optional>
#include <string_view>

namespace pgp {

// The key's bits, creation date and user IDs, the primary one first as gpg
// lists them (fingerprint, key ID and the disabled flag are the caller's to
// fill in), or nullopt as said above. keyId: the key's 16 upper-case hex
// digits, which name its own signatures.
std::optional<Key> keyFromKeyblock(std::string_view packets, const std::string& keyId,
                                   std::time_t now);

// Whether a user ID of the key carries a certification by another key than
// its own (keyId): only then can the key be valid by introducers, fully or
// marginally. True also when the packets cannot be read here.
bool certifiedByAnotherKey(std::string_view packets, const std::string& keyId);

}  // namespace pgp
