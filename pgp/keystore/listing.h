#pragma once
// PGP 2.6's key listings (-kv, -kvc, -kc) as text:
//
//   (blank line)
//   Key ring: '/home/ann/.gnupg/pubring.kbx'
//   Type bits/keyID    Date       User ID
//   pub  1024/1A2B3C4D 1994/05/01 Alice <alice@example.org>
//                                 Alice at work <alice@work.example>
//   1 matching key found.
//
// The bits stand right-aligned in 4 columns, the key ID is the last 8 hex
// digits in upper case, the date is the creation date (UTC), and every user ID
// starts in column 30 (counting from 0), under the header's "User ID". A
// disabled key reads "pub@"; a revoked key shows "*** KEY REVOKED ***" in the
// user-ID place of its key line with its user IDs on the lines below, and an
// expired key "*** KEY EXPIRED ***" the same way. User IDs show control
// characters escaped (printable.h), so that every user ID stays on its line.

#include "keystore/keyring.h"

#include <string>
#include <vector>

namespace pgp {

enum class ListingKind { View, Fingerprints, Signatures };

std::string formatListing(const std::vector<const Key*>& keys, const std::string& ringName,
                          ListingKind kind);
// The same in parts, for a listing written as it is read: the header, one
// key's lines, the count.
std::string listingHeader(const std::string& ringName);
void appendKey(std::string& out, const Key& key, ListingKind kind);
std::string listingFooter(size_t count);

// A fingerprint as PGP 2.6 showed it: groups of four hex digits (two for a
// version 3 key), a double blank at the middle, each group after a blank.
std::string fingerprintText(const std::string& hex);
// "YYYY/MM/DD" in UTC.
std::string pgpDate(std::time_t when);
// One key line without user ID: "pub  1024/1A2B3C4D 1994/05/01 ".
std::string keyLinePrefix(const Key& key);

}  // namespace pgp
