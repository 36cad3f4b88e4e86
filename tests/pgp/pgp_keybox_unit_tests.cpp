// Rules of pgp that need no gpg: reading gpg's key store (keybox) and its
// damaged forms, its trust database's disabled flags, and judging key blocks.

#include "base/failure.h"
#include "base/printable.h"
#include "base/secret_string.h"
#include "cli/command_line.h"
#include "io/armor_filter.h"
#include "io/armor_writer.h"
#include "io/byte_source.h"
#include "io/output_file.h"
#include "keystore/keyblock.h"
#include "keystore/keybox.h"
#include "keystore/keyring.h"
#include "keystore/listing.h"
#include "keystore/packet_reader.h"
#include "keystore/trust_db.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <unistd.h>
#include <zlib.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

using namespace pgp;

namespace {

// A key store record as gpg writes one: the header fields, one key entry,
// no serial number, one entry per user ID, and the user IDs after them.
std::string keyboxRecord(unsigned char type, unsigned char version, const std::string& fingerprint,
                         const std::vector<std::string>& userIds) {
  // Numbers in the key store are big-endian, high byte first: 28 becomes 00 1C.
  auto u16 = [](size_t v) { return std::string{char(v >> 8), char(v & 0xff)}; };
  auto u32 = [&](size_t v) { return u16(v >> 16) + u16(v & 0xffff); };
  // Where the first user ID text starts, counted from the record's length field: 20 bytes up to
  // the key entry, 28 for that entry, 2 for the serial number's length, 4 for the user ID count
  // and entry size, then 12 for each user ID. One user ID gives 66, two give 78.
  const size_t fixed = 20 + 28 + 2 + 4 + 12 * userIds.size();
  std::string body = std::string(1, char(type)) + char(version) + u16(0) + u32(0) + u32(0) +
                     u16(1) + u16(28) + fingerprint + u32(0) + u16(0) + u16(0) + u16(0) +
                     u16(userIds.size()) + u16(12);
  size_t offset = fixed;
  for (const std::string& uid : userIds) {
    // Each entry is 12 bytes, the size announced just before: offset, length, two bytes of flags
    // and two more bytes. The offsets must advance in the order in which the texts are appended
    // below.
    body += u32(offset) + u32(uid.size()) + u16(0) + '\0' + '\0';
    offset += uid.size();
  }
  for (const std::string& uid : userIds) body += uid;
  // The length field counts itself, hence the 4 added to a body that does not contain it yet.
  return u32(body.size() + 4) + body;
}

// The file header is a record too: its length 0x20 is the 32 bytes built here, followed by type 1,
// version 1 and the mark KBXf at byte 8. The explicit 12 is needed because the literal starts with
// zero bytes, at which a plain C string would end.
std::string keyboxFile(const std::vector<std::string>& records) {
  std::string file = std::string("\0\0\0\x20\x01\x01\0\0KBXf", 12) + std::string(20, '\0');
  for (const std::string& record : records) file += record;
  return file;
}

// The fingerprints the key store of these contents gives for the patterns.
std::optional<std::vector<std::string>> matchesIn(const std::string& contents,
                                                  const std::vector<std::string>& patterns) {
  // keyboxMatches reads from a path, so the contents go through a temporary file, which is removed
  // before the result is looked at.
  char path[] = "/tmp/pgp-keybox-XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_EQ(write(fd, contents.data(), contents.size()), ssize_t(contents.size()));
  close(fd);
  auto found = keyboxMatches(path, std::vector<KeyPattern>(patterns.begin(), patterns.end()));
  unlink(path);
  // Giving up and finding nothing are different answers: nullopt leaves the search to gpg, while
  // an empty list says that no key matches. The tests rely on the two staying apart.
  if (!found) return std::nullopt;
  std::vector<std::string> fingerprints;
  for (const KeyboxMatch& match : *found) fingerprints.push_back(match.fingerprint);
  return fingerprints;
}

TEST(Keybox, SelectsKeysByUserIdAndKeyIdInKeyRingOrder) {
  // Twenty bytes of 0x11 print as forty digits 1; Bob's fingerprint is zeros up to its last four
  // bytes, so that DEADBEEF is his short key ID.
  const std::string ann(20, '\x11'), bob = std::string(16, '\0') + "\xDE\xAD\xBE\xEF";
  // The middle record has type 0, a deleted entry, but carries Bob's fingerprint. A reader that
  // did not skip it would return Bob twice for a key ID and would find "deleted".
  const std::string file = keyboxFile({keyboxRecord(2, 1, ann, {"Ann <a@x>", "Ann at Work"}),
                                       keyboxRecord(0, 1, bob, {"Ann deleted"}),
                                       keyboxRecord(2, 1, bob, {"Bob \x1b <b@x>"})});
  const std::string annFingerprint(40, '1'), bobFingerprint = std::string(32, '0') + "DEADBEEF";
  using Found = std::optional<std::vector<std::string>>;
  // Names match as a part of any user ID, whatever the case: this one is in Ann's second.
  EXPECT_EQ(matchesIn(file, {"ann at"}), Found({annFingerprint}));
  // Up to eight digits may stand anywhere in the short key ID, here in the middle of DEADBEEF; the
  // twelve digits of the next line are the end of the fingerprint.
  EXPECT_EQ(matchesIn(file, {"0xadbe"}), Found({bobFingerprint}));
  EXPECT_EQ(matchesIn(file, {"0x0000DEADBEEF"}), Found({bobFingerprint}));
  // The result follows the order of the store, not of the patterns: Bob's pattern comes first
  // here, but Ann's key does in the answer.
  EXPECT_EQ(matchesIn(file, {"<b@x>", "ANN"}), Found({annFingerprint, bobFingerprint}));
  EXPECT_EQ(matchesIn(file, {"0xDEADBEEF0"}), Found(std::vector<std::string>{}));
  EXPECT_EQ(matchesIn(file, {"deleted"}), Found(std::vector<std::string>{}));
}

// A key store damaged in one way: the reader gives up (gpg then searches
// itself) rather than crash or name a key the damage made up.
struct DamagedBox {
  const char* name;
  std::function<void(std::string&)> damage;  // applied to a good two-key store
};

// The good store: the header (32 bytes), then Ann's record at 32 and Bob's after it.
constexpr size_t annAt = 32;

// Overwrites two bytes in place and keeps the file's size, so that a damaged field does not move
// the others. Bits above the lower sixteen are dropped.
void put16(std::string& file, size_t at, unsigned value) {
  file[at] = char(value >> 8);
  file[at + 1] = char(value);
}
void put32(std::string& file, size_t at, unsigned value) {
  put16(file, at, value >> 16);
  put16(file, at + 2, value & 0xffff);
}

// Ann's and Bob's records are 54 + 12 + 3 = 69 bytes each, so Bob's starts at 101 and the file
// ends at 170. Three keys of 28 bytes would need 20 + 84 = 104 bytes, more than the record has.
// The last row sets Ann's user ID offset to 170 - 32 - 3 = 135, which from 32 is byte 167, where
// the text "Bob" stands.
class DamagedKeybox : public testing::TestWithParam<DamagedBox> {};

TEST_P(DamagedKeybox, GivesUp) {
  std::string file = keyboxFile({keyboxRecord(2, 1, std::string(20, '\x22'), {"Ann"}),
                                 keyboxRecord(2, 1, std::string(20, '\x33'), {"Bob"})});
  // The undamaged store must be readable, otherwise the row would pass without its damage having
  // any effect.
  ASSERT_TRUE(matchesIn(file, {"a"}).has_value());
  GetParam().damage(file);
  // Both ways in are tried, a name through the file and a key ID in memory. Either pattern fits
  // Ann's record, so an answer with her key would show that the damage was overlooked.
  EXPECT_EQ(matchesIn(file, {"ann"}), std::nullopt);
  EXPECT_EQ(keyboxMatchesIn(file, {KeyPattern("0x22")}), std::nullopt);
}

// Offsets within Ann's record: 4 type, 5 version, 6 flags, 16 key count,
// 18 key entry size, 48 serial number length, 50 user ID count, 52 user ID
// entry size, 54 the first user ID's offset, 58 its length; 0 the length.
INSTANTIATE_TEST_SUITE_P(
    Keybox, DamagedKeybox,
    testing::Values(
        DamagedBox{"empty", [](std::string& f) { f.clear(); }},
        DamagedBox{"not_a_key_store", [](std::string& f) { f = "not a key store at all, no"; }},
        DamagedBox{"another_file_version", [](std::string& f) { f[5] = 2; }},
        DamagedBox{"header_shorter_than_itself", [](std::string& f) { put32(f, 0, 8); }},
        DamagedBox{"another_record_version", [](std::string& f) { f[annAt + 5] = 2; }},
        DamagedBox{"unknown_record_type", [](std::string& f) { f[annAt + 4] = 9; }},
        DamagedBox{"second_header", [](std::string& f) { f[annAt + 4] = 1; }},
        DamagedBox{"key_gpg_does_not_search", [](std::string& f) { put16(f, annAt + 6, 2); }},
        DamagedBox{"unknown_flag", [](std::string& f) { put16(f, annAt + 6, 0x8000); }},
        DamagedBox{"cut_in_a_record", [](std::string& f) { f.resize(f.size() - 3); }},
        DamagedBox{"cut_in_a_record_length", [](std::string& f) { f.resize(annAt + 3); }},
        DamagedBox{"record_length_below_its_header", [](std::string& f) { put32(f, annAt, 5); }},
        DamagedBox{"record_length_past_the_end",
                   [](std::string& f) { put32(f, annAt, unsigned(f.size())); }},
        DamagedBox{"record_too_short_for_its_fields", [](std::string& f) { put32(f, annAt, 19); }},
        DamagedBox{"no_key", [](std::string& f) { put16(f, annAt + 16, 0); }},
        DamagedBox{"key_entry_too_small", [](std::string& f) { put16(f, annAt + 18, 27); }},
        DamagedBox{"keys_past_the_record", [](std::string& f) { put16(f, annAt + 16, 3); }},
        DamagedBox{"serial_number_past_the_record",
                   [](std::string& f) { put16(f, annAt + 48, 200); }},
        DamagedBox{"user_id_entry_too_small", [](std::string& f) { put16(f, annAt + 52, 11); }},
        DamagedBox{"user_id_entries_past_the_record",
                   [](std::string& f) { put16(f, annAt + 50, 9); }},
        DamagedBox{"user_id_past_the_record", [](std::string& f) { put32(f, annAt + 54, 4096); }},
        DamagedBox{"user_id_longer_than_the_record",
                   [](std::string& f) { put32(f, annAt + 58, 0xffffffff); }},
        // Within the file, but in Bob's record: read there, it would let
        // "Bob" select Ann's key.
        DamagedBox{"user_id_in_the_next_record",
                   [](std::string& f) { put32(f, annAt + 54, unsigned(f.size() - annAt - 3)); }}),
    [](const auto& row) { return std::string(row.param.name); });

// OpenPGP packets of a stored key, built as gpg stores them.
std::string packet(int tag, const std::string& body) {
  // A header in the new OpenPGP format: 0xC0 and the tag, so tag 6 gives C6. Bodies under 192
  // bytes have one length byte, longer ones two: 200 bytes leave a rest of 8 and give C0 08. This
  // holds up to 8383 bytes; beyond that the first byte would reach 224, where partial lengths
  // begin.
  std::string header(1, char(0xC0 | tag));
  if (body.size() < 192) return header + char(body.size()) + body;
  const size_t rest = body.size() - 192;
  return header + char(192 + (rest >> 8)) + char(rest & 0xff) + body;
}
// The list of characters always makes a string of four bytes, zeros included, which a C string
// would cut short.
std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

constexpr uint32_t keyCreated = 1600000000;
// Key expiry is counted in seconds from keyCreated. With now five years after it, an expiry of one
// year has passed and one of ten years is still ahead.
constexpr uint32_t year = 365 * 24 * 3600;
const std::string ed25519Oid = "\x2B\x06\x01\x04\x01\xDA\x47\x0F\x01";

// A version 4 key packet body: Ed25519, or another algorithm's material.
std::string keyBody(int algorithm = 22,
                    const std::string& material = "\x09" + ed25519Oid + "\x01\x07\x40" +
                                                  std::string(32, 'k'),
                    int version = 4) {
  // The default material is the curve's identifier with its length, 9, and then the public point
  // as a number of 0x0107 = 263 bits: 7 for the leading 0x40 and 256 for the 32 bytes after it.
  return std::string(1, char(version)) + be32(keyCreated) + char(algorithm) + material;
}

// The same key ID twice, as the hex text given to keyFromKeyblock and as the eight bytes inside a
// signature. They must agree, or the key's own signatures would count as someone else's.
const std::string ownKeyId = "0123456789ABCDEF", ownIssuer = "\x01\x23\x45\x67\x89\xAB\xCD\xEF";

// A version 4 signature by the key itself.
struct Sig {
  int type;
  // Absent means that no expiry is written; 0 is written and means that the key does not expire,
  // as the no_expiry row shows.
  std::optional<uint32_t> expiry = {};  // key expiration, after the key's creation
  bool hashed = true;                   // where that expiry stands
  uint32_t created = keyCreated;
  bool primary = false;  // the primary user ID flag
  // Any other issuer makes this a certification by another key, which must not affect the choice
  // of the primary user ID.
  std::string issuer = ownIssuer;
  bool expiring = false;  // the signature's own expiry
};

std::string signature(const Sig& sig) {
  // A subpacket's length byte counts the type byte as well: the creation time becomes 05 02 and
  // four bytes of time. One length byte is enough for the short data used here.
  auto sub = [](char type, const std::string& data) {
    return char(data.size() + 1) + (type + data);
  };
  // The creation time stands in the hashed area and the issuer in the unhashed one, so the reader
  // has to look into both.
  std::string inHash = sub(2, be32(sig.created)), outside = sub(16, sig.issuer);
  // Subpacket 9 is the key's expiry; it goes into the area the case asks for, since an expiry that
  // has passed must leave the key to gpg wherever it stands.
  if (sig.expiry) (sig.hashed ? inHash : outside) += sub(9, be32(*sig.expiry));
  if (sig.primary) inHash += sub(25, "\x01");
  if (sig.expiring) inHash += sub(3, be32(year));
  auto len16 = [](size_t n) { return std::string{char(n >> 8), char(n & 0xff)}; };
  // Version 4, the type, EdDSA (0x16) with SHA-256 (8), then both areas, each after its own
  // length. The signature value is just the text "sig", so the settled rows show that the reader
  // goes by the fields and leaves verifying to gpg.
  return packet(2, std::string("\x04", 1) + char(sig.type) + "\x16\x08" + len16(inHash.size()) +
                       inHash + len16(outside.size()) + outside + "\xAB\xCD" + "sig");
}
// A short form for the many rows that need only a type and perhaps an expiry; the other fields
// keep the defaults of Sig.
std::string signature(int type, std::optional<uint32_t> expiry = {}, bool hashed = true) {
  return signature(Sig{type, expiry, hashed});
}
std::string userId(const std::string& text) { return packet(13, text); }

const std::string primaryKey = packet(6, keyBody());
const std::string annUserId = packet(13, "Ann <ann@example.org>");
// Far enough after the key's creation that a one-year expiry has passed.
constexpr std::time_t now = keyCreated + 5 * year;

struct KeyblockCase {
  const char* name;
  std::string packets;
  bool settled;  // false: gpg must judge the key
  // The expected order: the primary user ID first, then the others as they stand in the block.
  std::vector<std::string> userIds = {};
  // 255 is the size given for Ed25519. The RSA row expects 2047, which is the 07 FF in front of
  // its modulus.
  int bits = 255;
};

class Keyblock : public testing::TestWithParam<KeyblockCase> {};

// An unsettled key is no error: it is handed to gpg. Revocation or a passed expiry of the key
// itself, an unfamiliar version, curve or packet, and broken lengths all lead there, as does a
// primary user ID that cannot be told for certain.
TEST_P(Keyblock, SettlesOnlyWhatNeedsNoJudgement) {
  const KeyblockCase& c = GetParam();
  const std::optional<Key> key = keyFromKeyblock(c.packets, ownKeyId, now);
  ASSERT_EQ(key.has_value(), c.settled);
  // For the unsettled rows there is no key to look at, and nullopt was the whole expectation.
  if (!key) return;
  EXPECT_EQ(key->created, std::time_t(keyCreated));
  EXPECT_EQ(key->bits, c.bits);
  std::vector<std::string> userIds;
  for (const UserId& uid : key->userIds) userIds.push_back(uid.text);
  EXPECT_EQ(userIds, c.userIds);
  // A settled key can be neither revoked nor expired, because a block that hints at either has to
  // come back as nullopt.
  EXPECT_FALSE(key->revoked || key->expired);
}

// Signatures after this packet concern the subkey: its revocation (0x28) or passed expiry leaves
// the key settled. A key revocation (0x20) counts even in this place.
const std::string subkey = packet(
    14,
    keyBody(18, "\x0A\x2B\x06\x01\x04\x01\x97\x55\x01\x05\x01\x01\x07\x40" + std::string(32, 's')));

// How the primary user ID is chosen: with A certified at +0, B at +9 and C at +5, the latest wins
// and the rest keep their places, giving B, A, C. The primary flag outweighs the date, so B
// flagged at +1 comes before A at +9. A revoked user ID is passed over, and equal dates leave the
// key unsettled.
INSTANTIATE_TEST_SUITE_P(
    Keybox, Keyblock,
    testing::Values(
        KeyblockCase{"plain_key",
                     primaryKey + annUserId + signature(0x13) + subkey + signature(0x18),
                     true,
                     {"Ann <ann@example.org>"}},
        KeyblockCase{"user_ids_in_order_photo_left_out",
                     primaryKey + annUserId + signature(Sig{0x13, {}, true, keyCreated + 5}) +
                         packet(17, "photo") + signature(0x13) +
                         packet(13, "Ann \x1b[31m at: work") + signature(0x10),
                     true,
                     {"Ann <ann@example.org>", "Ann \x1b[31m at: work"}},
        KeyblockCase{"rsa_modulus_bits_counted",
                     packet(6, keyBody(1, std::string("\x07\xFF\x5A", 3) + std::string(255, 'n') +
                                              "\x00\x11\x01\x00\x01")) +
                         annUserId,
                     true,
                     {"Ann <ann@example.org>"},
                     2047},
        KeyblockCase{"old_format_header",
                     std::string("\x99\x00", 2) + char(keyBody().size()) + keyBody(), true},
        KeyblockCase{"expiry_still_ahead",
                     primaryKey + annUserId + signature(0x13, 10 * year),
                     true,
                     {"Ann <ann@example.org>"}},
        KeyblockCase{"no_expiry",
                     primaryKey + annUserId + signature(0x13, 0),
                     true,
                     {"Ann <ann@example.org>"}},
        KeyblockCase{"user_id_revoked",
                     primaryKey + annUserId + signature(0x13) + signature(0x30),
                     true,
                     {"Ann <ann@example.org>"}},
        KeyblockCase{"subkey_revoked",
                     primaryKey + annUserId + signature(0x13) + subkey + signature(0x28),
                     true,
                     {"Ann <ann@example.org>"}},
        KeyblockCase{"subkey_expired",
                     primaryKey + annUserId + signature(0x13) + subkey + signature(0x18, year),
                     true,
                     {"Ann <ann@example.org>"}},
        KeyblockCase{"primary_user_id_the_latest_certified",
                     primaryKey + userId("A") + signature(Sig{0x13}) + userId("B") +
                         signature(Sig{0x13, {}, true, keyCreated + 9}) + userId("C") +
                         signature(Sig{0x13, {}, true, keyCreated + 5}),
                     true,
                     {"B", "A", "C"}},
        KeyblockCase{"primary_flag_before_a_later_date",
                     primaryKey + userId("A") + signature(Sig{0x13, {}, true, keyCreated + 9}) +
                         userId("B") + signature(Sig{0x13, {}, true, keyCreated + 1, true}),
                     true,
                     {"B", "A"}},
        KeyblockCase{"revoked_user_id_never_primary",
                     primaryKey + userId("A") + signature(Sig{0x13}) + userId("B") +
                         signature(Sig{0x13, {}, true, keyCreated + 5}) +
                         signature(Sig{0x30, {}, true, keyCreated + 6}),
                     true,
                     {"A", "B"}},
        KeyblockCase{
            "others_certifications_not_counted",
            primaryKey + userId("A") + signature(Sig{0x13, {}, true, keyCreated + 5}) +
                userId("B") + signature(Sig{0x13}) +
                signature(Sig{
                    0x10, {}, true, keyCreated + 9, true, "\x11\x11\x11\x11\x11\x11\x11\x11"}),
            true,
            {"A", "B"}},
        KeyblockCase{"version_3_certification",
                     primaryKey + userId("A") +
                         packet(2, std::string("\x03\x05\x10", 3) + be32(keyCreated + 3) +
                                       ownIssuer + "\x16\x08sig") +
                         userId("B") + signature(Sig{0x13}),
                     true,
                     {"A", "B"}},
        KeyblockCase{
            "primary_user_id_tied",
            primaryKey + userId("A") + signature(Sig{0x13}) + userId("B") + signature(Sig{0x13}),
            false},
        KeyblockCase{"user_id_without_own_certification",
                     primaryKey + userId("A") + signature(Sig{0x13}) + userId("B"), false},
        KeyblockCase{"certification_that_expires",
                     primaryKey + userId("A") +
                         signature(Sig{0x13, {}, true, keyCreated, false, ownIssuer, true}),
                     false},
        KeyblockCase{"expiry_passed", primaryKey + annUserId + signature(0x13, year), false},
        KeyblockCase{"old_self_signature_expiry_passed",
                     primaryKey + annUserId + signature(0x13, year) + signature(0x13, 10 * year),
                     false},
        KeyblockCase{"expiry_passed_in_unhashed_area",
                     primaryKey + annUserId + signature(0x13, year, false), false},
        KeyblockCase{"expiry_passed_on_direct_signature",
                     primaryKey + signature(0x1F, year) + annUserId, false},
        KeyblockCase{"key_revocation", primaryKey + signature(0x20) + annUserId + signature(0x13),
                     false},
        KeyblockCase{"key_revocation_after_a_subkey",
                     primaryKey + annUserId + subkey + signature(0x20), false},
        KeyblockCase{"version_3_key_revocation",
                     primaryKey + packet(2, std::string("\x03\x05\x20", 3) + std::string(20, 'v')),
                     false},
        KeyblockCase{
            "version_5_key",
            packet(6, keyBody(22, "\x09" + ed25519Oid + "\x01\x07\x40" + std::string(32, 'k'), 5)),
            false},
        KeyblockCase{"version_5_signature", primaryKey + annUserId + packet(2, "\x05\x13\x16\x08"),
                     false},
        KeyblockCase{"curve_not_known", packet(6, keyBody(22, "\x03\x2B\x65\x71\x01\x07\x40")),
                     false},
        KeyblockCase{"algorithm_not_known", packet(6, keyBody(99, "\x00\x08\xFF")), false},
        KeyblockCase{"not_a_key_first", annUserId + primaryKey, false},
        KeyblockCase{"unknown_packet", primaryKey + packet(60, "x"), false},
        KeyblockCase{"user_id_after_subkey", primaryKey + subkey + annUserId, false},
        KeyblockCase{"partial_length", primaryKey + std::string("\xCD\xE1", 2) + "xx", false},
        KeyblockCase{"cut_short", (primaryKey + annUserId).substr(0, primaryKey.size() + 5), false},
        KeyblockCase{"empty_modulus", packet(6, keyBody(1, std::string("\x00\x00\x00\x00", 4))),
                     false},
        KeyblockCase{
            "subpacket_past_its_area",
            primaryKey + packet(2, std::string("\x04\x13\x16\x08\x00\x02\x30\x02\x00\x00", 10)),
            false}),
    [](const auto& row) { return std::string(row.param.name); });

// A key store of many blocks read from its file: records across the
// blocks' edges, and one larger than a block, are read whole, as from memory.
TEST(Keybox, ReadsALargeKeyStoreAsFromMemory) {
  std::vector<std::string> records;
  // The number fills the last four bytes, so the short key ID is the number in hex: 23 gives
  // 00000017, which the pattern 0x5A5A00000017 finds together with two bytes of the prefix.
  const auto fingerprintOf = [](unsigned i) {
    return std::string(16, '\x5A') + char(i >> 24) + char(i >> 16) + char(i >> 8) + char(i);
  };
  for (unsigned i = 0; i < 6000; ++i) {
    const std::string member = "Member " + std::to_string(i) + " <m" + std::to_string(i) + "@x>";
    records.push_back(keyboxRecord(2, 1, fingerprintOf(i), {member}));
    // One record in the middle has a user ID of 600,004 bytes. Its number, 999999, is far from the
    // others, so its fingerprint is its own.
    if (i == 3000)
      records.push_back(
          keyboxRecord(2, 1, fingerprintOf(999999), {std::string(600000, 'b') + "Huge"}));
  }
  const std::string file = keyboxFile(records);
  // Guards the test's purpose: a store of no more than 524,288 bytes would not exercise reading in
  // blocks.
  ASSERT_GT(file.size(), size_t(1) << 19);
  // "BHUGE" matches only where the long run of b meets the final word, so the huge record has to
  // be read to its very end; "<m5999@x>" needs the last record of the file.
  for (const std::vector<std::string>& patterns : {std::vector<std::string>{"<m5999@x>"},
                                                   {"BHUGE"},
                                                   {"member 1234 "},
                                                   {"0x5A5A00000017"},
                                                   {"0x0BB"}}) {
    const auto fromFile = matchesIn(file, patterns);
    ASSERT_TRUE(fromFile.has_value()) << patterns[0];
    const auto fromMemory =
        keyboxMatchesIn(file, std::vector<KeyPattern>(patterns.begin(), patterns.end()));
    ASSERT_TRUE(fromMemory.has_value());
    std::vector<std::string> expected;
    for (const KeyboxMatch& match : *fromMemory) expected.push_back(match.fingerprint);
    EXPECT_EQ(*fromFile, expected) << patterns[0];
    // Two empty results would be equal too, so each pattern must also find something.
    EXPECT_FALSE(fromFile->empty()) << patterns[0];
  }
  std::string prefix;
  for (int i = 0; i < 16; ++i) prefix += "5A";
  // 999999 is F423F in hex and 5999 is 176F. These fixed values check both readers, which the
  // comparison above only checks against each other.
  EXPECT_EQ(matchesIn(file, {"BHUGE"})->front(), prefix + "000F423F") << "larger than a block";
  EXPECT_EQ(matchesIn(file, {"<m5999@x>"})->front().substr(32), "0000176F");
}

// A key store of 20,000 keys (over the size from which a search by key ID
// keeps an index beside it), in a folder of its own with a blank and a
// non-ASCII letter in its name.
class KeyboxIndex : public testing::Test {
 protected:
  static std::string fingerprintOf(unsigned i) {
    return std::string(16, '\x5A') + char(i >> 24) + char(i >> 16) + char(i >> 8) + char(i);
  }
  void SetUp() override {
    char pattern[] = "/tmp/pgp index \xC3\xBC-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    // The numbers run from 0 to 19999, that is from 00000000 to 00004E1F, the key ID most of the
    // tests search for.
    for (unsigned i = 0; i < 20000; ++i)
      records.push_back(keyboxRecord(2, 1, fingerprintOf(i), {"Member " + std::to_string(i)}));
    writeStore();
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  void writeStore() {
    // The stream is a temporary and closes at the end of the statement, so the store is complete
    // on disk before a search reads it.
    std::ofstream(store(), std::ios::binary | std::ios::trunc) << keyboxFile(records);
  }
  // The fingerprints found in the file, and those the same bytes give read whole.
  std::pair<std::vector<std::string>, std::vector<std::string>> found(const std::string& id) {
    const std::vector<KeyPattern> patterns{KeyPattern(id)};
    const auto fromFile = keyboxMatches(store(), patterns);
    const auto whole = keyboxMatchesIn(keyboxFile(records), patterns);
    std::pair<std::vector<std::string>, std::vector<std::string>> both;
    EXPECT_TRUE(fromFile && whole) << id;
    // Each key as "fingerprint" and whether another key certified it.
    const auto described = [](const KeyboxMatch& match) {
      return match.fingerprint + (match.certifiedByOthers ? " certified" : "");
    };
    if (fromFile)
      for (const KeyboxMatch& match : *fromFile) both.first.push_back(described(match));
    if (whole)
      for (const KeyboxMatch& match : *whole) both.second.push_back(described(match));
    return both;
  }
  // The count is given besides the comparison, because the two ways of reading could agree on a
  // wrong answer.
  void expectFoundAsReadWhole(const std::string& id, size_t count) {
    const auto [fromFile, whole] = found(id);
    EXPECT_EQ(fromFile, whole) << id;
    EXPECT_EQ(fromFile.size(), count) << id;
  }
  std::string folder;
  std::string store() const { return folder + "/pubring.kbx"; }
  std::string index() const { return folder + "/.pubring.kbx.pgp-index"; }
  // The store's records as the file should hold them; what a search finds is compared with these.
  std::vector<std::string> records;
};

TEST_F(KeyboxIndex, ASearchByKeyIdWritesTheIndexAndLaterSearchesFindTheSame) {
  EXPECT_FALSE(std::filesystem::exists(index()));
  expectFoundAsReadWhole("0x5A00004E1F", 1);  // longer than eight digits: the store is read
  expectFoundAsReadWhole("Member 19999", 1);
  EXPECT_FALSE(std::filesystem::exists(index())) << "names and long key IDs keep no index";
  expectFoundAsReadWhole("0x00004E1F", 1);
  ASSERT_TRUE(std::filesystem::exists(index()));
  // With the index there, each count can be worked out: 4E1 is in 4E10 to 4E1F (16) and in 04E1,
  // 14E1, 24E1, 34E1 and 44E1 (5), so 21. 5A ends 78 numbers and stands one digit further left in
  // 80, so 158; the 5A bytes at the start of every fingerprint do not count, since a short pattern
  // looks at the last eight digits only.
  for (const auto& [id, count] : std::vector<std::pair<std::string, size_t>>{
           {"0x00004E1F", 1}, {"0x4E1", 21}, {"0x0000", 20000}, {"0x5A", 158}, {"0x00000000", 1}})
    expectFoundAsReadWhole(id, count);
}

TEST_F(KeyboxIndex, AChangedStoreIsReadAgain) {
  // This search writes the index, so each change below meets one that describes an earlier store.
  expectFoundAsReadWhole("0x00004E1F", 1);
  // gpg appends an imported key in place.
  records.push_back(
      keyboxRecord(2, 1, std::string(16, '\x11') + std::string("\0\0\x4E\x1F", 4), {"New"}));
  std::ofstream(store(), std::ios::binary | std::ios::app) << records.back();
  // The new key shares its last eight digits with key 19999 and differs before them. An index
  // taken as still valid would give one key instead of two.
  expectFoundAsReadWhole("0x00004E1F", 2);
  // ... and deletes a key in place, marking its record empty.
  std::string bytes = keyboxFile(records);
  // The last record's place is looked up in the same bytes the file holds; its type is the fifth
  // byte, after the length, and 0 marks it deleted. The file's size does not change, so size alone
  // would not reveal this.
  const size_t deletedAt = bytes.rfind(records.back());
  records.back()[4] = 0;
  {
    std::fstream file(store(), std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(deletedAt + 4));
    file.put('\0');
  }
  expectFoundAsReadWhole("0x00004E1F", 1);
  // A store put in place under the same name, with other keys at the same offsets.
  for (unsigned i = 0; i < records.size(); ++i)
    records[i] = keyboxRecord(2, 1, fingerprintOf(i + 1), {"Member " + std::to_string(i)});
  const std::string other = folder + "/other.kbx";
  std::ofstream(other, std::ios::binary) << keyboxFile(records);
  // The new file takes over the name in one step. Each fingerprint has moved on by one, so key
  // 4E1F now stands one record earlier.
  std::filesystem::rename(other, store());
  expectFoundAsReadWhole("0x00004E1F", 1);
  EXPECT_EQ(found("0x00004E1F").first.front().substr(32, 8), "00004E1F");
  // The numbers now begin at 1. A key found here would come from the index of the replaced store.
  EXPECT_EQ(found("0x00000000").first.size(), 0u);
}

TEST_F(KeyboxIndex, ADamagedIndexIsNotBelieved) {
  expectFoundAsReadWhole("0x00004E1F", 1);
  const auto size = std::filesystem::file_size(index());
  // The second half is overwritten with zeros and then with FF bytes, while the first half and the
  // length stay as they were, so neither gives the damage away. The answers must still be those of
  // the store itself.
  for (const char fill : {'\0', '\xFF'}) {
    {
      std::fstream file(index(), std::ios::binary | std::ios::in | std::ios::out);
      file.seekp(static_cast<std::streamoff>(size / 2));
      file << std::string(size - size / 2, fill);
    }
    expectFoundAsReadWhole("0x00004E1F", 1);
    expectFoundAsReadWhole("0x4E1", 21);
  }
  std::filesystem::resize_file(index(), size / 2);
  expectFoundAsReadWhole("0x00004E1F", 1);
  // The cut file is back at its full size, so the search replaced the index instead of merely
  // ignoring it.
  EXPECT_EQ(std::filesystem::file_size(index()), size) << "written anew";
}

TEST_F(KeyboxIndex, ASmallStoreKeepsNoIndex) {
  // The first hundred keys remain, 0 to 99, and 0x63 is 99, the last of them. The search is by
  // eight digits, the kind that writes an index for the large store, so here only the size can be
  // the reason for none.
  records.resize(100);
  writeStore();
  expectFoundAsReadWhole("0x00000063", 1);
  EXPECT_FALSE(std::filesystem::exists(index()));
}

TEST(Keybox, GivesUpOnAFileItCannotRead) {
  // A store that cannot be read must not pass for one without the key: nullopt, not an empty list.
  EXPECT_EQ(keyboxMatches("/nonexistent/pubring.kbx", {KeyPattern("A")}), std::nullopt);
  EXPECT_EQ(keyboxMatches("/tmp", {KeyPattern("A")}), std::nullopt) << "a directory";
}

// A trust database as gpg writes it: the version record, then records of
// 40 bytes; a trust record (12) holds a fingerprint and the owner trust,
// 134 for an ultimately trusted key that is disabled.
std::string trustDb(const std::vector<std::pair<unsigned char, unsigned char>>& records) {
  // The version record fills the first 40 bytes with type 1 and the letters gpg, so the records
  // given by the caller start at byte 40.
  std::string db(40, '\0');
  db.replace(0, 4, "\x01gpg");
  for (const auto& [type, ownerTrust] : records) {
    std::string record(40, '\0');
    record[0] = static_cast<char>(type);
    // The fingerprint depends on the record's place: the first one after the version record has
    // number 1 and runs from A1 to B4, the next from A2 to B5. The expected set can thus tell
    // which record was read.
    for (int i = 0; i < 20; ++i) record[2 + i] = static_cast<char>(0xA0 + (db.size() / 40) + i);
    record[22] = static_cast<char>(ownerTrust);
    db += record;
  }
  return db;
}

struct TrustDbCase {
  const char* name;
  std::string bytes;
  // nullopt means that the reader gave up; an empty set means that it read the file and found no
  // disabled key.
  std::optional<std::set<std::string>> disabled;
};

// gtest calls this to print a parameter; the name is enough, where it would otherwise dump the
// object's raw bytes.
void PrintTo(const TrustDbCase& c, std::ostream* os) { *os << c.name; }

class TrustDb : public testing::TestWithParam<TrustDbCase> {};

TEST_P(TrustDb, TellsTheDisabledKeysOrGivesUp) {
  // The process number keeps test programs that run at the same time from using each other's file.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("trustdb " + std::to_string(::getpid()));
  std::ofstream(path, std::ios::binary) << GetParam().bytes;
  EXPECT_EQ(disabledInTrustDb(path.string()), GetParam().disabled);
  std::filesystem::remove(path);
}

// In the first row only the first record counts: 134 is 128 for disabled plus 6 for ultimate
// trust, the second has the same value but is of type 13, and the third has 6 without the 128. The
// cut row keeps 70 of 80 bytes, so its disabled record is incomplete and no partial answer may be
// given.
INSTANTIATE_TEST_SUITE_P(
    Records, TrustDb,
    testing::Values(
        TrustDbCase{"disabled_and_not", trustDb({{12, 134}, {13, 134}, {12, 6}}),
                    std::set<std::string>{"A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3B4"}},
        TrustDbCase{"none_disabled", trustDb({{12, 6}, {12, 0}}), std::set<std::string>{}},
        TrustDbCase{"not_a_trust_database", std::string(80, 'x'), std::nullopt},
        TrustDbCase{"cut_in_a_record", trustDb({{12, 134}}).substr(0, 70), std::nullopt},
        TrustDbCase{"empty", "", std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(TrustDb, GivesUpOnAFileItCannotRead) {
  // An unreadable database must not look like one in which no key is disabled.
  EXPECT_EQ(disabledInTrustDb("/nonexistent/trustdb.gpg"), std::nullopt);
  EXPECT_EQ(disabledInTrustDb("/tmp"), std::nullopt) << "a directory";
}

}  // namespace
