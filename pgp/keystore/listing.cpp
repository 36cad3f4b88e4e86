/*
 * Lays out keys as PGP 2.6's listing text. formatListing joins the header, appendKey for each key
 * and the footer, and a caller that writes while reading can call the same parts in that order.
 * appendKey decides whether the first user ID stands on the key line or below a revoked or expired
 * notice, and where its signatures go. Ring names, user IDs and signers pass through printable on
 * the way.
 */
#include "keystore/listing.h"

#include "base/printable.h"

#include <cstdio>

namespace pgp {
namespace {

// The width of a usual key line prefix: "pub", mark and blank (5), bits (4), slash, key ID (8),
// blank, date (10), blank.
constexpr size_t userIdColumn = 30;
const std::string indent(userIdColumn, ' ');

void appendSignatures(std::string& out, const UserId& uid) {
  for (const KeySignature& sig : uid.signatures) {
    // A bad signature shows '*' and an unchecked one a blank; any other code, such as '%', becomes
    // '?'.
    const char mark = sig.check == '!' ? '!' : sig.check == '-' ? '*' : sig.check == 0 ? ' ' : '?';
    std::string line = std::string(sig.revocation ? "rev" : "sig") + mark + "      " +
                       sig.keyId.substr(sig.keyId.size() > 8 ? sig.keyId.size() - 8 : 0) + " " +
                       pgpDate(sig.created) + " ";
    // Pads a line whose key ID is shorter than eight digits, so that the signer still starts in
    // the user ID column.
    line.resize(userIdColumn, ' ');
    if (sig.check == '?')
      line += "(Unknown signator, can't be checked)";
    else
      line += printable(sig.signer);
    out += line + "\n";
  }
}

}  // namespace

std::string fingerprintText(const std::string& hex) {
  std::string text;
  if (hex.size() == 32) {  // version 3 keys: 16 bytes, PGP 2.6's own layout
    for (size_t i = 0; i < hex.size(); i += 2) text += (i == 16 ? "  " : " ") + hex.substr(i, 2);
    return text;
  }
  // 40 digits make ten groups, with the double blank before the sixth, at i = 20.
  for (size_t i = 0; i < hex.size(); i += 4)
    text += (i == hex.size() / 2 ? "  " : " ") + hex.substr(i, 4);
  return text;
}

std::string pgpDate(std::time_t when) {
  std::tm parts{};
  gmtime_r(&when, &parts);
  char text[48];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday);
  return text;
}

std::string keyLinePrefix(const Key& key) {
  char bits[8];
  // The remainder keeps at most five digits, so that the number fits the buffer.
  std::snprintf(bits, sizeof bits, "%4d", key.bits % 100000);
  return std::string("pub") + (key.disabled ? '@' : ' ') + " " + bits + "/" + key.shortId() + " " +
         pgpDate(key.created) + " ";
}

std::string listingHeader(const std::string& ringName) {
  return "\nKey ring: '" + printable(ringName) + "'\nType bits/keyID    Date       User ID\n";
}

void appendKey(std::string& out, const Key& key, ListingKind kind) {
  out += keyLinePrefix(key);
  // The index of the first user ID that gets a line of its own: 0 when a notice takes its place on
  // the key line.
  size_t firstUid = 0;
  if (key.revoked || key.expired) {
    out += key.revoked ? "*** KEY REVOKED ***" : "*** KEY EXPIRED ***";
  } else {
    if (!key.userIds.empty()) out += printable(key.userIds[0].text);
    firstUid = 1;
  }
  out += '\n';
  if (kind == ListingKind::Fingerprints)
    out += "          Key fingerprint =" + fingerprintText(key.fingerprint) + "\n";
  // The loop below starts at 1 for such a key, so the signatures of the user ID on the key line
  // are written here.
  if (kind == ListingKind::Signatures && firstUid == 1 && !key.userIds.empty())
    appendSignatures(out, key.userIds[0]);
  for (size_t i = firstUid; i < key.userIds.size(); ++i) {
    out += indent;
    out += printable(key.userIds[i].text);
    out += '\n';
    if (kind == ListingKind::Signatures) appendSignatures(out, key.userIds[i]);
  }
}

std::string listingFooter(size_t count) {
  return count == 1 ? std::string("1 matching key found.\n")
                    : std::to_string(count) + " matching keys found.\n";
}

std::string formatListing(const std::vector<const Key*>& keys, const std::string& ringName,
                          ListingKind kind) {
  std::string out = listingHeader(ringName);
  for (const Key* key : keys) appendKey(out, *key, kind);
  return out + listingFooter(keys.size());
}

}  // namespace pgp
