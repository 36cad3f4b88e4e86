// gpg's colon listing read by pgp and written as PGP 2.6's key listing, on
// any listing: the text has exactly the lines its keys and user IDs make,
// none holding a carriage return or a zero byte, so the key table reads one
// row per line and a user ID can never forge a key line; matching any
// pattern only selects keys of the listing.
//
// Input: a pattern line, then the colon listing. Key IDs (of keys and
// signers) and fingerprints are gpg's own hex digits; everything else is taken as it comes, as user
// IDs come from other people's keys.
#include "fuzz_check.h"
#include "pgp/keystore/keyring.h"
#include "pgp/keystore/listing.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace {

bool IsHex(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return std::isxdigit(c) != 0; });
}

size_t ExpectedLines(const std::vector<const pgp::Key*>& keys, pgp::ListingKind kind) {
  size_t lines = 3 + 1;  // blank, "Key ring:", header ... "N matching keys found."
  for (const pgp::Key* key : keys) {
    const bool uidOnKeyLine = !key->revoked && !key->expired && !key->userIds.empty();
    lines += 1 + key->userIds.size() - (uidOnKeyLine ? 1 : 0);
    if (kind == pgp::ListingKind::Fingerprints) lines += 1;
    if (kind == pgp::ListingKind::Signatures)
      for (const pgp::UserId& uid : key->userIds) lines += uid.signatures.size();
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t end = input.find('\n');
  const std::string pattern = input.substr(0, end);
  const std::string colons = end == std::string::npos ? std::string() : input.substr(end + 1);

  const std::vector<pgp::Key> keys = pgp::parseColonListing(colons);
  for (const pgp::Key& key : keys) {
    if (!IsHex(key.keyId) || !IsHex(key.fingerprint)) return 0;
    for (const pgp::UserId& uid : key.userIds)
      for (const pgp::KeySignature& signature : uid.signatures)
        if (!IsHex(signature.keyId)) return 0;
  }

  const std::vector<const pgp::Key*> matching = pgp::matchingKeys(keys, pattern);
  fuzz::Check(matching.size() <= keys.size(), "matching selects keys of the listing");
  for (const auto kind :
       {pgp::ListingKind::View, pgp::ListingKind::Fingerprints, pgp::ListingKind::Signatures}) {
    const std::string listing = pgp::formatListing(matching, "/home/ann/.gnupg/pubring.kbx", kind);
    fuzz::Check(listing.find_first_of(std::string("\r\0", 2)) == std::string::npos,
                "no carriage return or zero byte in " + fuzz::Shown(listing));
    const size_t lines = static_cast<size_t>(std::count(listing.begin(), listing.end(), '\n'));
    fuzz::Check(lines == ExpectedLines(matching, kind),
                std::to_string(lines) + " lines instead of " +
                    std::to_string(ExpectedLines(matching, kind)) + " in " + fuzz::Shown(listing));
  }
  return 0;
}
