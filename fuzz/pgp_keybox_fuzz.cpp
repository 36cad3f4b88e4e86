// GnuPG's key store read by pgp, on any bytes: it never reads past what it
// was given, and what it finds are keys the patterns select, each with a
// fingerprint of 40 hex digits and the patterns that select it; a listing
// made from it names each key by that fingerprint and its key ID.
//
// Input: a pattern line, then the key store's bytes.
#include "fuzz_check.h"
#include "pgp/keystore/keybox.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t end = input.find('\n');
  const std::string pattern = input.substr(0, end);
  const std::string box = end == std::string::npos ? std::string() : input.substr(end + 1);
  const std::vector<pgp::KeyPattern> patterns = {pgp::KeyPattern(pattern), pgp::KeyPattern("0x1")};

  if (const auto listed = pgp::keyboxListingOf(box, pattern, 1700000000))
    for (const pgp::KeyboxKey& key : *listed)
      fuzz::Check(
          !key.key || (key.key->fingerprint == key.fingerprint && key.fingerprint.size() == 40 &&
                       key.key->keyId == key.fingerprint.substr(24)),
          "a listed key named by its own fingerprint");

  const auto found = pgp::keyboxMatchesIn(box, patterns);
  if (!found) return 0;
  for (const pgp::KeyboxMatch& match : *found) {
    fuzz::Check(match.fingerprint.size() == 40 &&
                    std::all_of(match.fingerprint.begin(), match.fingerprint.end(),
                                [](unsigned char c) { return std::isxdigit(c) != 0; }),
                "a fingerprint of 40 hex digits, not " + fuzz::Shown(match.fingerprint));
    fuzz::Check(match.selectedBy.size() == patterns.size() &&
                    std::find(match.selectedBy.begin(), match.selectedBy.end(), true) !=
                        match.selectedBy.end(),
                "each key found is selected by a pattern");
    fuzz::Check(!match.selectedBy[1] || patterns[1].matchesFingerprint(match.fingerprint),
                "a key ID pattern selects only keys holding its digits");
  }
  return 0;
}
