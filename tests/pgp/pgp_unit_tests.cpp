// Rules of pgp that need no gpg: the command-line grammar, settings, output
// names, key matching, the listing format and the armour's Version line.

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

struct ParseCase {
  const char* name;
  std::vector<std::string> args;
  std::function<void(const Invocation&)> check;
};

class CommandLine : public testing::TestWithParam<ParseCase> {};

TEST_P(CommandLine, Parses) { GetParam().check(parseCommandLine(GetParam().args)); }

INSTANTIATE_TEST_SUITE_P(
    Grammar, CommandLine,
    testing::Values(
        ParseCase{
            "signed_encryption_line",
            {"-esta", "+armor_version=2.6.2", "/home/ann/note.txt", "recipient1", "-u", "myself"},
            [](const Invocation& i) {
              EXPECT_TRUE(i.encrypt && i.sign && i.settings.textMode && i.settings.armor);
              EXPECT_EQ(i.settings.armorVersion, "2.6.2");
              EXPECT_EQ(i.arguments,
                        (std::vector<std::string>{"/home/ann/note.txt", "recipient1"}));
              EXPECT_EQ(i.localUser, "myself");
            }},
        ParseCase{"upper_case_letters",
                  {"-ESTA", "f"},
                  [](const Invocation& i) {
                    EXPECT_TRUE(i.encrypt && i.sign && i.settings.textMode && i.settings.armor);
                  }},
        ParseCase{"attached_values",
                  {"-ofile.out", "-uAlice", "-zsecret words", "x"},
                  [](const Invocation& i) {
                    EXPECT_EQ(i.output, "file.out");
                    EXPECT_EQ(i.localUser, "Alice");
                    ASSERT_TRUE(i.passPhrases);
                    ASSERT_EQ(i.passPhrases->size(), 1u);
                    EXPECT_EQ(i.passPhrases->front().view(), "secret words");
                  }},
        ParseCase{"several_pass_phrases_in_order",
                  {"-z", "first words", "x", "-zsecond", "-z", ""},
                  [](const Invocation& i) {
                    ASSERT_TRUE(i.passPhrases);
                    ASSERT_EQ(i.passPhrases->size(), 3u);
                    EXPECT_EQ((*i.passPhrases)[0].view(), "first words");
                    EXPECT_EQ((*i.passPhrases)[1].view(), "second");
                    EXPECT_EQ((*i.passPhrases)[2].view(), "");
                    EXPECT_EQ(i.arguments, std::vector<std::string>{"x"});
                  }},
        ParseCase{"bare_k_asks_for_the_key_usage",
                  {"-k"},
                  [](const Invocation& i) {
                    EXPECT_TRUE(i.keyHelp);
                    EXPECT_EQ(i.keyCommand, 0);
                  }},
        ParseCase{"value_ends_cluster",
                  {"-so", "out", "in"},
                  [](const Invocation& i) {
                    EXPECT_TRUE(i.sign);
                    EXPECT_EQ(i.output, "out");
                    EXPECT_EQ(i.arguments, std::vector<std::string>{"in"});
                  }},
        ParseCase{"options_after_files",
                  {"tavring1.txt", "-o", "tavring1.asc", "-p"},
                  [](const Invocation& i) {
                    EXPECT_TRUE(i.preserveName);
                    EXPECT_EQ(i.arguments, std::vector<std::string>{"tavring1.txt"});
                  }},
        ParseCase{"decrypt_letters",
                  {"-pmbd", "f.pgp"},
                  [](const Invocation& i) {
                    EXPECT_TRUE(i.preserveName && i.eyesOnly && i.detached && i.keepSignature);
                  }},
        ParseCase{"key_view_fingerprint",
                  {"-kvc"},
                  [](const Invocation& i) {
                    EXPECT_EQ(i.keyCommand, 'v');
                    EXPECT_EQ(i.keyModifiers, "c");
                  }},
        ParseCase{"key_extract_armour",
                  {"-KXA", "id", "file"},
                  [](const Invocation& i) {
                    EXPECT_EQ(i.keyCommand, 'x');
                    EXPECT_TRUE(i.settings.armor);
                  }},
        ParseCase{"key_add_is_not_armour",
                  {"-ka", "keys.asc"},
                  [](const Invocation& i) {
                    EXPECT_EQ(i.keyCommand, 'a');
                    EXPECT_FALSE(i.settings.armor);
                  }},
        ParseCase{"remove_signatures",
                  {"-krs", "bob"},
                  [](const Invocation& i) {
                    EXPECT_EQ(i.keyCommand, 'r');
                    EXPECT_EQ(i.keyModifiers, "s");
                  }},
        ParseCase{"boolean_default_on_and_prefix",
                  {"+batch", "+clearsig=off", "+encrypt", "+verb=0", "f"},
                  [](const Invocation& i) {
                    EXPECT_TRUE(i.settings.batchMode && i.settings.encryptToSelf);
                    EXPECT_FALSE(i.settings.clearSig);
                    EXPECT_EQ(i.settings.verbose, 0);
                  }},
        ParseCase{
            "double_dash_ends_options",
            {"-e", "--", "-oevil", "+force", "--", "-u"},
            [](const Invocation& i) {
              EXPECT_TRUE(i.encrypt);
              EXPECT_FALSE(i.output || i.localUser || i.settings.force);
              EXPECT_EQ(i.arguments, (std::vector<std::string>{"-oevil", "+force", "--", "-u"}));
            }},
        ParseCase{"setting_names_any_case",
                  {"+BatchMode=ON", "+KEEPBINARY", "+version_byte=3", "f"},
                  [](const Invocation& i) {
                    EXPECT_TRUE(i.settings.batchMode && i.settings.keepBinary);
                    EXPECT_EQ(i.settings.versionByte, "3");
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadLine {
  const char* name;
  std::vector<std::string> args;
  const char* message;
};

class BadCommandLine : public testing::TestWithParam<BadLine> {};

TEST_P(BadCommandLine, FailsWithBadArgs) {
  try {
    parseCommandLine(GetParam().args);
    FAIL() << "accepted";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code(), BadArgError);
    EXPECT_NE(std::string(failure.what()).find(GetParam().message), std::string::npos)
        << failure.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Grammar, BadCommandLine,
    testing::Values(BadLine{"unknown_letter", {"-eq", "f"}, "Unknown option '-q'"},
                    BadLine{"unknown_key_command", {"-kq"}, "Unknown key command '-kq'"},
                    BadLine{"unknown_setting", {"+frobnicate"}, "Unknown setting '+frobnicate'"},
                    BadLine{"ambiguous_prefix", {"+c"}, "Ambiguous setting '+c'"},
                    BadLine{"bad_boolean", {"+batchmode=maybe"}, "Bad value 'maybe'"},
                    BadLine{"verbose_out_of_range", {"+verbose=4"}, "Bad value '4'"},
                    BadLine{"comment_line_break", {"+comment=a\nb"}, "Bad value 'a\\nb'"},
                    BadLine{"missing_value", {"-e", "f", "-o"}, "Option -o needs a value"}),
    [](const auto& info) { return std::string(info.param.name); });

struct NameCase {
  const char* name;
  std::string path, dropped, forcedPgp, defaultAsc;
};

class OutputNames : public testing::TestWithParam<NameCase> {};

TEST_P(OutputNames, FollowPgp2) {
  const NameCase& c = GetParam();
  EXPECT_EQ(dropExtension(c.path), c.dropped);
  EXPECT_EQ(forceExtension(c.path, ".pgp"), c.forcedPgp);
  EXPECT_EQ(defaultExtension(c.path, ".asc"), c.defaultAsc);
}

INSTANTIATE_TEST_SUITE_P(
    Names, OutputNames,
    testing::Values(NameCase{"text_file", "/home/ann/note.txt", "/home/ann/note",
                             "/home/ann/note.pgp", "/home/ann/note.txt"},
                    NameCase{"no_extension", "keys", "keys", "keys.pgp", "keys.asc"},
                    NameCase{"dot_in_directory", "/a.b/file", "/a.b/file", "/a.b/file.pgp",
                             "/a.b/file.asc"},
                    NameCase{"hidden_file", "dir/.profile", "dir/.profile", "dir/.profile.pgp",
                             "dir/.profile.asc"},
                    NameCase{"two_extensions", "x.tar.gz", "x.tar", "x.tar.pgp", "x.tar.gz"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StoredNames, AreSanitised) {
  EXPECT_EQ(sanitizedFileName("../../etc/passwd"), "passwd");
  EXPECT_EQ(sanitizedFileName("C:\\DOCS\\NOTE.TXT"), "NOTE.TXT");
  EXPECT_EQ(sanitizedFileName("..hidden"), "hidden");
  EXPECT_EQ(sanitizedFileName("a\nb"), "a_b");
  EXPECT_EQ(sanitizedFileName("-rf"), "rf");
  EXPECT_EQ(sanitizedFileName(".."), "");
}

const char* colonListing =
    "tru::1:1700000000:0:3:1:5\n"
    "pub:u:1024:1:0123456789ABCDEF:767750400:::u:::scESC:::+:::::0:\n"
    "fpr:::::::::AAAABBBBCCCCDDDDEEEEFFFF0123456789ABCDEF:\n"
    "uid:u::::767750400::X::Alice Example <alice@example.org>::::::::::0:\n"
    "uid:u::::767750400::Y::Alice at work \\x3a desk <alice@work.example>::::::::::0:\n"
    "sub:u:1024:1:1111222233334444:767750400::::::e:::::::\n"
    "pub:r:2048:1:FEDCBA9876543210:788918400:::-:::sc:::::::0:\n"
    "fpr:::::::::11112222333344445555FEDCBA9876543210:\n"
    "uid:r::::788918400::Z::Revoked Robert <rob@example.org>::::::::::0:\n"
    "pub:-:255:22:00000000CAFEBABE:1600000000:::-:::scESCD:::::ed25519:::0:\n"
    "fpr:::::::::9999888877776666555544440000CAFEBABE:\n"
    "uid:-::::1600000000::W::Dora Disabled <dora@example.org>::::::::::0:\n";

TEST(Keyring, ParsesGpgColons) {
  const std::vector<Key> keys = parseColonListing(colonListing);
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].shortId(), "89ABCDEF");
  EXPECT_EQ(keys[0].userIds[1].text, "Alice at work : desk <alice@work.example>");
  EXPECT_TRUE(keys[0].hasSecret && keys[0].canEncrypt);
  EXPECT_TRUE(keys[1].revoked);
  EXPECT_TRUE(keys[2].disabled);
  EXPECT_EQ(keys[2].fingerprint, "9999888877776666555544440000CAFEBABE");
}

struct MatchCase {
  const char* name;
  std::string pattern;
  std::vector<std::string> matchedIds;
};

class KeyMatching : public testing::TestWithParam<MatchCase> {};

TEST_P(KeyMatching, FollowsPgp2Rules) {
  const std::vector<Key> keys = parseColonListing(colonListing);
  std::vector<std::string> ids;
  for (const Key* key : matchingKeys(keys, GetParam().pattern)) ids.push_back(key->shortId());
  EXPECT_EQ(ids, GetParam().matchedIds);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, KeyMatching,
    testing::Values(MatchCase{"user_id_substring_any_case", "ALICE@", {"89ABCDEF"}},
                    MatchCase{"second_user_id", "work.example", {"89ABCDEF"}},
                    MatchCase{"key_id_picked_six_digits", "0x89ABCD", {"89ABCDEF"}},
                    MatchCase{"key_id_lower_case_middle", "0xabcd", {"89ABCDEF"}},
                    MatchCase{"key_id_full_eight", "0X76543210", {"76543210"}},
                    MatchCase{"key_id_digits_in_several", "0xE", {"89ABCDEF", "CAFEBABE"}},
                    MatchCase{"long_key_id_names_the_end", "0x0123456789ABCDEF", {"89ABCDEF"}},
                    MatchCase{"high_half_is_not_the_key_id", "0x01234567", {}},
                    MatchCase{"empty_matches_all", "", {"89ABCDEF", "76543210", "CAFEBABE"}},
                    MatchCase{"no_match", "nobody", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyMatching, BareHexPrefixIsABadKeyId) {
  EXPECT_TRUE(isBadKeyId("0x"));
  EXPECT_TRUE(isBadKeyId("0x12G4"));
  EXPECT_FALSE(isBadKeyId("0x12ab"));
  EXPECT_FALSE(isBadKeyId("Oxford"));
}

// The listings as pgp prints them, from gpg's colon listing of the keys.
struct ListingCase {
  const char* name;
  std::string colons;
  std::vector<size_t> shown;  // indexes of the keys listed
  ListingKind kind;
  std::string ring;
  std::string listing;
};

void PrintTo(const ListingCase& c, std::ostream* os) { *os << c.name; }

class Listings : public testing::TestWithParam<ListingCase> {};

TEST_P(Listings, PrintPgp26Text) {
  const ListingCase& c = GetParam();
  const std::vector<Key> keys = parseColonListing(c.colons);
  std::vector<const Key*> shown;
  for (const size_t index : c.shown) shown.push_back(&keys.at(index));
  EXPECT_EQ(formatListing(shown, c.ring, c.kind), c.listing);
}

const std::string listingHeader = "Type bits/keyID    Date       User ID\n";
const std::string keyWithoutUserId =
    "pub:-:1024:1:0123456789ABCDEF:767750400:::-:::sc:::::::0:\n"
    "fpr:::::::::AAAABBBBCCCCDDDDEEEEFFFF0123456789ABCDEF:\n";

INSTANTIATE_TEST_SUITE_P(
    Kinds, Listings,
    testing::Values(
        ListingCase{"pgp26_columns",
                    colonListing,
                    {0, 1, 2},
                    ListingKind::View,
                    "/home/ann/.gnupg/pubring.kbx",
                    "\nKey ring: '/home/ann/.gnupg/pubring.kbx'\n" + listingHeader +
                        "pub  1024/89ABCDEF 1994/05/01 Alice Example <alice@example.org>\n"
                        "                              Alice at work : desk <alice@work.example>\n"
                        "pub  2048/76543210 1995/01/01 *** KEY REVOKED ***\n"
                        "                              Revoked Robert <rob@example.org>\n"
                        "pub@  255/CAFEBABE 2020/09/13 Dora Disabled <dora@example.org>\n"
                        "3 matching keys found.\n"},
        ListingCase{
            "fingerprints_and_singular_count",
            colonListing,
            {0},
            ListingKind::Fingerprints,
            "ring",
            "\nKey ring: 'ring'\n" + listingHeader +
                "pub  1024/89ABCDEF 1994/05/01 Alice Example <alice@example.org>\n"
                "          Key fingerprint = AAAA BBBB CCCC DDDD EEEE  FFFF 0123 4567 89AB CDEF\n"
                "                              Alice at work : desk <alice@work.example>\n"
                "1 matching key found.\n"},
        ListingCase{"no_keys",
                    colonListing,
                    {},
                    ListingKind::View,
                    "ring",
                    "\nKey ring: 'ring'\n" + listingHeader + "0 matching keys found.\n"},
        ListingCase{"expired_key_marked",
                    "pub:e:1024:1:0123456789ABCDEF:767750400:::-:::sc:::::::0:\n"
                    "uid:e::::767750400::X::Alice Example <alice@example.org>::::::::::0:\n",
                    {0},
                    ListingKind::View,
                    "r",
                    "\nKey ring: 'r'\n" + listingHeader +
                        "pub  1024/89ABCDEF 1994/05/01 *** KEY EXPIRED ***\n"
                        "                              Alice Example <alice@example.org>\n"
                        "1 matching key found.\n"},
        ListingCase{"signature_lines",
                    "pub:u:1024:1:0123456789ABCDEF:767750400:::u:::scESC:::+:::::0:\n"
                    "uid:u::::767750400::X::Alice Example <alice@example.org>::::::::::0:\n"
                    "sig:!::1:0123456789ABCDEF:767750400::::Alice Example "
                    "<alice@example.org>:13x:::::\n"
                    "sig:?::1:1234567812345678:767750400::::::10x:::::\n",
                    {0},
                    ListingKind::Signatures,
                    "r",
                    "\nKey ring: 'r'\n" + listingHeader +
                        "pub  1024/89ABCDEF 1994/05/01 Alice Example <alice@example.org>\n"
                        "sig!      89ABCDEF 1994/05/01 Alice Example <alice@example.org>\n"
                        "sig?      12345678 1994/05/01 (Unknown signator, can't be checked)\n"
                        "1 matching key found.\n"},
        ListingCase{"key_without_user_id",
                    keyWithoutUserId,
                    {0},
                    ListingKind::View,
                    "r",
                    "\nKey ring: 'r'\n" + listingHeader +
                        "pub  1024/89ABCDEF 1994/05/01 \n1 matching key found.\n"},
        ListingCase{"key_without_user_id_with_signatures",
                    keyWithoutUserId,
                    {0},
                    ListingKind::Signatures,
                    "r",
                    "\nKey ring: 'r'\n" + listingHeader +
                        "pub  1024/89ABCDEF 1994/05/01 \n1 matching key found.\n"},
        // gpg hands over a user ID's bytes escaped; the key's owner chose them.
        // They are shown as gpg shows them ("\r", "\n", "\0", "\x7f").
        ListingCase{"control_characters_of_a_user_id_cannot_start_a_line",
                    "pub:-:1024:1:0123456789ABCDEF:767750400:::-:::sc:::::::0:\n"
                    "uid:-::::767750400::X::Eve\\x0d\\x0apub  1024/1A2B3C4D 1994/05/01 "
                    "Alice\\x00::::::::::0:\n"
                    "sig:!::1:0123456789ABCDEF:767750400::::Eve\\x0a\\x7f:13x:::::\n",
                    {0},
                    ListingKind::Signatures,
                    "r",
                    "\nKey ring: 'r'\n" + listingHeader +
                        "pub  1024/89ABCDEF 1994/05/01 Eve\\r\\npub  1024/1A2B3C4D 1994/05/01 "
                        "Alice\\0\n"
                        "sig!      89ABCDEF 1994/05/01 Eve\\n\\x7f\n"
                        "1 matching key found.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ArmorFilter, WritesTheAskedVersionLine) {
  std::string out;
  ArmorVersionFilter filter("2.6.2", [&](const std::string& text) { out += text; });
  const std::string armour =
      "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\nVersion: text stays\n"
      "-----BEGIN PGP SIGNATURE-----\nVersion: GnuPG v2\nComment: c\n\nAAAA\n"
      "-----END PGP SIGNATURE-----\n";
  // Fed in awkward pieces, as a pipe delivers it.
  for (size_t i = 0; i < armour.size(); i += 7)
    filter.feed(armour.data() + i, std::min<size_t>(7, armour.size() - i));
  filter.finish();
  EXPECT_EQ(out,
            "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\nVersion: text stays\n"
            "-----BEGIN PGP SIGNATURE-----\nVersion: 2.6.2\nComment: c\n\nAAAA\n"
            "-----END PGP SIGNATURE-----\n");
}

// Messages made byte by byte, in the header and length forms OpenPGP allows.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string data) : data_(std::move(data)) {}
  size_t read(char* data, size_t size) override {
    const size_t n = std::min(size, data_.size() - position_);
    data_.copy(data, n, position_);
    position_ += n;
    return n;
  }

 private:
  std::string data_;
  size_t position_ = 0;
};

std::string bigEndianBytes(size_t value, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xff);
  return out;
}

// Old-format header with a 1, 2 or 4 byte length, or 0 for indeterminate.
std::string oldPacket(int tag, const std::string& body, int lengthBytes) {
  const int type = lengthBytes == 1 ? 0 : lengthBytes == 2 ? 1 : lengthBytes == 4 ? 2 : 3;
  return static_cast<char>(0x80 | (tag << 2) | type) +
         (type == 3 ? "" : bigEndianBytes(body.size(), lengthBytes)) + body;
}

// New-format header with partial lengths of 2^power bytes, then a final definite part.
std::string partialPacket(int tag, const std::string& body, int power) {
  std::string out(1, static_cast<char>(0xc0 | tag));
  size_t at = 0;
  for (const size_t part = size_t{1} << power; body.size() - at > part; at += part)
    out += static_cast<char>(0xe0 | power) + body.substr(at, part);
  return out + packetBytes(tag, body.substr(at)).substr(1);
}

std::string literalBody(char format, const std::string& text) {
  return std::string(1, format) + "\x08note.txt" + std::string(4, '\0') + text;
}

std::string compressedBody(char algorithm, const std::string& data) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, algorithm == 1 ? -MAX_WBITS : MAX_WBITS, 8,
               Z_DEFAULT_STRATEGY);
  std::string out(compressBound(data.size()) + 16, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return std::string(1, algorithm) + out;
}

const std::string longText = [] {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}();
const std::string signature1 = std::string("\x04\x00 first signature", 18);
const std::string signature2 = std::string("\x04\x00 second one", 14);
const std::string onePass = std::string(13, '\x03');

struct MessageCase {
  const char* name;
  std::string message;
  std::string text;        // the literal data as written
  std::string signatures;  // as the detached certificate holds them
  int exitCode = 0;        // a Failure's code when not 0
};

class SignedMessages : public testing::TestWithParam<MessageCase> {};

TEST_P(SignedMessages, SplitIntoTextAndSignatures) {
  const MessageCase& c = GetParam();
  StringSource source(c.message);
  std::string text;
  try {
    const SignedMessage message =
        splitSignedMessage(source, [&](const char* d, size_t n) { text.append(d, n); });
    ASSERT_EQ(c.exitCode, 0);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(message.signatures, c.signatures);
    EXPECT_EQ(message.fileName, "note.txt");
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code(), c.exitCode) << failure.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Packets, SignedMessages,
    testing::Values(
        MessageCase{"old_headers_one_pass",
                    oldPacket(4, onePass, 1) + oldPacket(11, literalBody('b', "abc"), 1) +
                        oldPacket(2, signature1, 1),
                    "abc", packetBytes(2, signature1)},
        MessageCase{"old_two_and_four_byte_lengths_pgp26_order",
                    oldPacket(2, signature1, 2) + oldPacket(11, literalBody('b', longText), 4),
                    longText, packetBytes(2, signature1)},
        MessageCase{"new_partial_literal_two_signatures",
                    packetBytes(4, onePass) + packetBytes(4, onePass) +
                        partialPacket(11, literalBody('b', longText), 9) +
                        packetBytes(2, signature1) + packetBytes(2, signature2),
                    longText, packetBytes(2, signature1) + packetBytes(2, signature2)},
        MessageCase{"zlib_indeterminate",
                    oldPacket(8,
                              compressedBody(2, packetBytes(4, onePass) +
                                                    packetBytes(11, literalBody('b', longText)) +
                                                    packetBytes(2, signature1)),
                              0),
                    longText, packetBytes(2, signature1)},
        MessageCase{
            "zip_in_partial_parts",
            partialPacket(8,
                          compressedBody(1, partialPacket(11, literalBody('b', longText), 10) +
                                                oldPacket(2, signature1, 1)),
                          6),
            longText, packetBytes(2, signature1)},
        MessageCase{"text_with_crlf_lines", packetBytes(11, literalBody('t', "a\r\nb\r\nc\rd\r")),
                    "a\nb\nc\rd\r", ""},
        MessageCase{"marker_before_unsigned_literal",
                    packetBytes(10, "PGP") + packetBytes(11, literalBody('b', "x")), "x", ""},
        MessageCase{"truncated", oldPacket(11, literalBody('b', longText), 2).substr(0, 100), "",
                    "", 3},
        MessageCase{
            "signature_unpacking_to_megabytes",
            packetBytes(11, literalBody('b', "x")) +
                oldPacket(8, compressedBody(2, packetBytes(2, std::string(3 << 20, '\0'))), 0),
            "", "", 3},
        MessageCase{"still_encrypted", packetBytes(1, "session key") + packetBytes(18, "data"), "",
                    "", 3},
        MessageCase{"no_literal_data", packetBytes(2, signature1), "", "", 3},
        MessageCase{"unknown_compression", packetBytes(8, "\x09 whatever"), "", "", 33},
        MessageCase{"damaged_deflate", packetBytes(8, "\x01\xff\xff\xff garbage"), "", "", 33},
        MessageCase{"not_a_packet", "plain text", "", "", 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Armor, WrittenArmourReadsBackThroughTheDecoder) {
  for (const std::string& binary :
       {std::string("a"), std::string("ab"), std::string("abc"), longText}) {
    const std::string text =
        "leading mail text\n" + armored(binary, "SIGNATURE", "2.6.2") + "trailing\n";
    EXPECT_NE(text.find("-----BEGIN PGP SIGNATURE-----\nVersion: 2.6.2\n\n"), std::string::npos);
    StringSource source(text);
    ArmorDecoder decoder(source);
    EXPECT_EQ(decoder.readAll(), binary);
    EXPECT_EQ(decoder.blockType(), "SIGNATURE");
  }
  // RFC 4880's own example of a checksum: the CRC-24 of no data is its initial value 0xB704CE.
  EXPECT_NE(armored("", "MESSAGE", "").find("\n=twTO\n-----END PGP MESSAGE-----\n"),
            std::string::npos);
}

}  // namespace

namespace {

struct PrintableCase {
  const char* name;
  std::string text, field, lines;  // as printable() and printableLines() show it
};

class Printable : public testing::TestWithParam<PrintableCase> {};

TEST_P(Printable, EscapesControlCharactersAsGpgDoes) {
  EXPECT_EQ(printable(GetParam().text), GetParam().field);
  EXPECT_EQ(printableLines(GetParam().text), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Printable,
    testing::Values(
        PrintableCase{"plain", "Ann <ann@example.org>", "Ann <ann@example.org>",
                      "Ann <ann@example.org>"},
        PrintableCase{"escape_and_bell", "a\x1b[31mb\x07", "a\\x1b[31mb\\x07", "a\\x1b[31mb\\x07"},
        PrintableCase{"named_escapes", std::string("\r\f\v\b\0!", 6), "\\r\\f\\v\\b\\0!",
                      "\\r\\f\\v\\b\\0!"},
        PrintableCase{"line_break_and_tab", "a\nb\tc", "a\\nb\\x09c", "a\nb\tc"},
        PrintableCase{"delete", "a\x7f", "a\\x7f", "a\\x7f"},
        PrintableCase{"utf8_letters_kept", "J\xc3\xbcrgen \xe2\x82\xac \xf0\x9f\x94\x91",
                      "J\xc3\xbcrgen \xe2\x82\xac \xf0\x9f\x94\x91",
                      "J\xc3\xbcrgen \xe2\x82\xac \xf0\x9f\x94\x91"},
        PrintableCase{"utf8_c1_control",
                      "a\xc2\x9b"
                      "2J",
                      "a\\xc2\\x9b2J", "a\\xc2\\x9b2J"},
        PrintableCase{"not_utf8", "a\x9b\xff\xc3", "a\\x9b\\xff\\xc3", "a\\x9b\\xff\\xc3"},
        PrintableCase{"overlong_and_surrogate", "\xc0\xaf\xed\xa0\x80", "\\xc0\\xaf\\xed\\xa0\\x80",
                      "\\xc0\\xaf\\xed\\xa0\\x80"},
        PrintableCase{"backslash_kept", "C:\\dir", "C:\\dir", "C:\\dir"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

struct SearchCase {
  const char* name;
  std::string pattern;
  std::optional<std::vector<std::string>> terms;  // nullopt: every key is listed
};

class GpgSearchTerms : public testing::TestWithParam<SearchCase> {};

TEST_P(GpgSearchTerms, NarrowTheListingWithoutLosingAMatch) {
  EXPECT_EQ(gpgSearchTerms(GetParam().pattern), GetParam().terms);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, GpgSearchTerms,
    testing::Values(
        SearchCase{"user_id", "Alice", std::vector<std::string>{"*Alice"}},
        SearchCase{"leading_blank_kept", " alice", std::vector<std::string>{"* alice"}},
        SearchCase{"hex_text_is_a_user_id", "DEADBEEF", std::vector<std::string>{"*DEADBEEF"}},
        SearchCase{"gpg_forms_are_text", "<a@b>", std::vector<std::string>{"*<a@b>"}},
        SearchCase{"bad_key_id_is_text", "0xZZ", std::vector<std::string>{"*0xZZ"}},
        SearchCase{"short_key_id", "0x1a2b3c4d", std::vector<std::string>{"0x1A2B3C4D"}},
        SearchCase{"long_key_id", "0x0123456789ABCDEF",
                   std::vector<std::string>{"0x0123456789ABCDEF"}},
        SearchCase{"fingerprint", "0x" + std::string(40, 'A'),
                   std::vector<std::string>{"0x" + std::string(40, 'A')}},
        SearchCase{"two_digits", "0x1A", std::nullopt},
        SearchCase{"five_digits", "0x1A2B3", std::nullopt},
        SearchCase{"nine_digits", "0x1A2B3C4D5", std::nullopt},
        SearchCase{"everything", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Every 8-digit key ID that holds the digits is asked for, and nothing else.
TEST(GpgSearchTerms, EnumerateTheShortKeyIdsHoldingSixOrSevenDigits) {
  const auto six = gpgSearchTerms("0x1a2b3c");
  ASSERT_TRUE(six.has_value());
  EXPECT_EQ(six->size(), 768u);
  for (const char* id : {"0x1A2B3C00", "0xF1A2B3CF", "0x001A2B3C", "0x1A2B3CFF"})
    EXPECT_NE(std::find(six->begin(), six->end(), id), six->end()) << id;
  for (const std::string& term : *six) {
    EXPECT_EQ(term.size(), 10u);
    EXPECT_NE(term.find("1A2B3C"), std::string::npos) << term;
  }
  EXPECT_EQ(gpgSearchTerms("0x1A2B3C4")->size(), 32u);
  const auto repeating = gpgSearchTerms("0xAAAAAA");  // found at several places: once each
  EXPECT_EQ(std::set<std::string>(repeating->begin(), repeating->end()).size(), repeating->size());
}

}  // namespace

namespace {

// A key store record as gpg writes one: the header fields, one key entry,
// no serial number, one entry per user ID, and the user IDs after them.
std::string keyboxRecord(unsigned char type, unsigned char version, const std::string& fingerprint,
                         const std::vector<std::string>& userIds) {
  auto u16 = [](size_t v) { return std::string{char(v >> 8), char(v & 0xff)}; };
  auto u32 = [&](size_t v) { return u16(v >> 16) + u16(v & 0xffff); };
  const size_t fixed = 20 + 28 + 2 + 4 + 12 * userIds.size();
  std::string body = std::string(1, char(type)) + char(version) + u16(0) + u32(0) + u32(0) +
                     u16(1) + u16(28) + fingerprint + u32(0) + u16(0) + u16(0) + u16(0) +
                     u16(userIds.size()) + u16(12);
  size_t offset = fixed;
  for (const std::string& uid : userIds) {
    body += u32(offset) + u32(uid.size()) + u16(0) + '\0' + '\0';
    offset += uid.size();
  }
  for (const std::string& uid : userIds) body += uid;
  return u32(body.size() + 4) + body;
}

std::string keyboxFile(const std::vector<std::string>& records) {
  std::string file = std::string("\0\0\0\x20\x01\x01\0\0KBXf", 12) + std::string(20, '\0');
  for (const std::string& record : records) file += record;
  return file;
}

// The fingerprints the key store of these contents gives for the patterns.
std::optional<std::vector<std::string>> matchesIn(const std::string& contents,
                                                  const std::vector<std::string>& patterns) {
  char path[] = "/tmp/pgp-keybox-XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_EQ(write(fd, contents.data(), contents.size()), ssize_t(contents.size()));
  close(fd);
  auto found = keyboxMatches(path, std::vector<KeyPattern>(patterns.begin(), patterns.end()));
  unlink(path);
  if (!found) return std::nullopt;
  std::vector<std::string> fingerprints;
  for (const KeyboxMatch& match : *found) fingerprints.push_back(match.fingerprint);
  return fingerprints;
}

TEST(Keybox, SelectsKeysByUserIdAndKeyIdInKeyRingOrder) {
  const std::string ann(20, '\x11'), bob = std::string(16, '\0') + "\xDE\xAD\xBE\xEF";
  const std::string file = keyboxFile({keyboxRecord(2, 1, ann, {"Ann <a@x>", "Ann at Work"}),
                                       keyboxRecord(0, 1, bob, {"Ann deleted"}),
                                       keyboxRecord(2, 1, bob, {"Bob \x1b <b@x>"})});
  const std::string annFingerprint(40, '1'), bobFingerprint = std::string(32, '0') + "DEADBEEF";
  using Found = std::optional<std::vector<std::string>>;
  EXPECT_EQ(matchesIn(file, {"ann at"}), Found({annFingerprint}));
  EXPECT_EQ(matchesIn(file, {"0xadbe"}), Found({bobFingerprint}));
  EXPECT_EQ(matchesIn(file, {"0x0000DEADBEEF"}), Found({bobFingerprint}));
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

void put16(std::string& file, size_t at, unsigned value) {
  file[at] = char(value >> 8);
  file[at + 1] = char(value);
}
void put32(std::string& file, size_t at, unsigned value) {
  put16(file, at, value >> 16);
  put16(file, at + 2, value & 0xffff);
}

class DamagedKeybox : public testing::TestWithParam<DamagedBox> {};

TEST_P(DamagedKeybox, GivesUp) {
  std::string file = keyboxFile({keyboxRecord(2, 1, std::string(20, '\x22'), {"Ann"}),
                                 keyboxRecord(2, 1, std::string(20, '\x33'), {"Bob"})});
  ASSERT_TRUE(matchesIn(file, {"a"}).has_value());
  GetParam().damage(file);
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
    [](const auto& info) { return std::string(info.param.name); });

// OpenPGP packets of a stored key, built as gpg stores them.
std::string packet(int tag, const std::string& body) {
  std::string header(1, char(0xC0 | tag));
  if (body.size() < 192) return header + char(body.size()) + body;
  const size_t rest = body.size() - 192;
  return header + char(192 + (rest >> 8)) + char(rest & 0xff) + body;
}
std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

constexpr uint32_t keyCreated = 1600000000;
constexpr uint32_t year = 365 * 24 * 3600;
const std::string ed25519Oid = "\x2B\x06\x01\x04\x01\xDA\x47\x0F\x01";

// A version 4 key packet body: Ed25519, or another algorithm's material.
std::string keyBody(int algorithm = 22,
                    const std::string& material = "\x09" + ed25519Oid + "\x01\x07\x40" +
                                                  std::string(32, 'k'),
                    int version = 4) {
  return std::string(1, char(version)) + be32(keyCreated) + char(algorithm) + material;
}

const std::string ownKeyId = "0123456789ABCDEF", ownIssuer = "\x01\x23\x45\x67\x89\xAB\xCD\xEF";

// A version 4 signature by the key itself.
struct Sig {
  int type;
  std::optional<uint32_t> expiry = {};  // key expiration, after the key's creation
  bool hashed = true;                   // where that expiry stands
  uint32_t created = keyCreated;
  bool primary = false;  // the primary user ID flag
  std::string issuer = ownIssuer;
  bool expiring = false;  // the signature's own expiry
};

std::string signature(const Sig& sig) {
  auto sub = [](char type, const std::string& data) {
    return char(data.size() + 1) + (type + data);
  };
  std::string inHash = sub(2, be32(sig.created)), outside = sub(16, sig.issuer);
  if (sig.expiry) (sig.hashed ? inHash : outside) += sub(9, be32(*sig.expiry));
  if (sig.primary) inHash += sub(25, "\x01");
  if (sig.expiring) inHash += sub(3, be32(year));
  auto len16 = [](size_t n) { return std::string{char(n >> 8), char(n & 0xff)}; };
  return packet(2, std::string("\x04", 1) + char(sig.type) + "\x16\x08" + len16(inHash.size()) +
                       inHash + len16(outside.size()) + outside + "\xAB\xCD" + "sig");
}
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
  std::vector<std::string> userIds = {};
  int bits = 255;
};

class Keyblock : public testing::TestWithParam<KeyblockCase> {};

TEST_P(Keyblock, SettlesOnlyWhatNeedsNoJudgement) {
  const KeyblockCase& c = GetParam();
  const std::optional<Key> key = keyFromKeyblock(c.packets, ownKeyId, now);
  ASSERT_EQ(key.has_value(), c.settled);
  if (!key) return;
  EXPECT_EQ(key->created, std::time_t(keyCreated));
  EXPECT_EQ(key->bits, c.bits);
  std::vector<std::string> userIds;
  for (const UserId& uid : key->userIds) userIds.push_back(uid.text);
  EXPECT_EQ(userIds, c.userIds);
  EXPECT_FALSE(key->revoked || key->expired);
}

const std::string subkey = packet(
    14,
    keyBody(18, "\x0A\x2B\x06\x01\x04\x01\x97\x55\x01\x05\x01\x01\x07\x40" + std::string(32, 's')));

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
    [](const auto& info) { return std::string(info.param.name); });

// A key store of many blocks read from its file: records across the
// blocks' edges, and one larger than a block, are read whole, as from memory.
TEST(Keybox, ReadsALargeKeyStoreAsFromMemory) {
  std::vector<std::string> records;
  const auto fingerprintOf = [](unsigned i) {
    return std::string(16, '\x5A') + char(i >> 24) + char(i >> 16) + char(i >> 8) + char(i);
  };
  for (unsigned i = 0; i < 6000; ++i) {
    const std::string member = "Member " + std::to_string(i) + " <m" + std::to_string(i) + "@x>";
    records.push_back(keyboxRecord(2, 1, fingerprintOf(i), {member}));
    if (i == 3000)
      records.push_back(
          keyboxRecord(2, 1, fingerprintOf(999999), {std::string(600000, 'b') + "Huge"}));
  }
  const std::string file = keyboxFile(records);
  ASSERT_GT(file.size(), size_t(1) << 19);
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
    EXPECT_FALSE(fromFile->empty()) << patterns[0];
  }
  std::string prefix;
  for (int i = 0; i < 16; ++i) prefix += "5A";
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
    for (unsigned i = 0; i < 20000; ++i)
      records.push_back(keyboxRecord(2, 1, fingerprintOf(i), {"Member " + std::to_string(i)}));
    writeStore();
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  void writeStore() {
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
  void expectFoundAsReadWhole(const std::string& id, size_t count) {
    const auto [fromFile, whole] = found(id);
    EXPECT_EQ(fromFile, whole) << id;
    EXPECT_EQ(fromFile.size(), count) << id;
  }
  std::string folder;
  std::string store() const { return folder + "/pubring.kbx"; }
  std::string index() const { return folder + "/.pubring.kbx.pgp-index"; }
  std::vector<std::string> records;
};

TEST_F(KeyboxIndex, ASearchByKeyIdWritesTheIndexAndLaterSearchesFindTheSame) {
  EXPECT_FALSE(std::filesystem::exists(index()));
  expectFoundAsReadWhole("0x5A00004E1F", 1);  // longer than eight digits: the store is read
  expectFoundAsReadWhole("Member 19999", 1);
  EXPECT_FALSE(std::filesystem::exists(index())) << "names and long key IDs keep no index";
  expectFoundAsReadWhole("0x00004E1F", 1);
  ASSERT_TRUE(std::filesystem::exists(index()));
  for (const auto& [id, count] : std::vector<std::pair<std::string, size_t>>{
           {"0x00004E1F", 1}, {"0x4E1", 21}, {"0x0000", 20000}, {"0x5A", 158}, {"0x00000000", 1}})
    expectFoundAsReadWhole(id, count);
}

TEST_F(KeyboxIndex, AChangedStoreIsReadAgain) {
  expectFoundAsReadWhole("0x00004E1F", 1);
  // gpg appends an imported key in place.
  records.push_back(
      keyboxRecord(2, 1, std::string(16, '\x11') + std::string("\0\0\x4E\x1F", 4), {"New"}));
  std::ofstream(store(), std::ios::binary | std::ios::app) << records.back();
  expectFoundAsReadWhole("0x00004E1F", 2);
  // ... and deletes a key in place, marking its record empty.
  std::string bytes = keyboxFile(records);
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
  std::filesystem::rename(other, store());
  expectFoundAsReadWhole("0x00004E1F", 1);
  EXPECT_EQ(found("0x00004E1F").first.front().substr(32, 8), "00004E1F");
  EXPECT_EQ(found("0x00000000").first.size(), 0u);
}

TEST_F(KeyboxIndex, ADamagedIndexIsNotBelieved) {
  expectFoundAsReadWhole("0x00004E1F", 1);
  const auto size = std::filesystem::file_size(index());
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
  EXPECT_EQ(std::filesystem::file_size(index()), size) << "written anew";
}

TEST_F(KeyboxIndex, ASmallStoreKeepsNoIndex) {
  records.resize(100);
  writeStore();
  expectFoundAsReadWhole("0x00000063", 1);
  EXPECT_FALSE(std::filesystem::exists(index()));
}

TEST(Keybox, GivesUpOnAFileItCannotRead) {
  EXPECT_EQ(keyboxMatches("/nonexistent/pubring.kbx", {KeyPattern("A")}), std::nullopt);
  EXPECT_EQ(keyboxMatches("/tmp", {KeyPattern("A")}), std::nullopt) << "a directory";
}

}  // namespace

namespace pgp {
namespace {

// A pass phrase's memory: one locked buffer, overwritten when the text is
// cleared, moved rather than copied, grown without leaving its old text behind.
TEST(SecretString, KeepsOneWipedCopy) {
  SecretString phrase("secret words");
  EXPECT_EQ(phrase.view(), "secret words");
  EXPECT_TRUE(phrase == std::string_view("secret words"));
  EXPECT_FALSE(phrase == std::string_view("secret word"));
  EXPECT_FALSE(phrase == std::string_view("secret wordz"));

  SecretString moved = std::move(phrase);
  EXPECT_TRUE(phrase.empty());  // NOLINT(bugprone-use-after-move): moved-from is empty
  EXPECT_EQ(moved.view(), "secret words");
  const SecretString copied = moved.copy();
  EXPECT_NE(copied.data(), moved.data());
  EXPECT_TRUE(copied == moved);

  rlimit lockable{};
  getrlimit(RLIMIT_MEMLOCK, &lockable);
  if (lockable.rlim_cur >= 1 << 16) {
    EXPECT_TRUE(moved.locked());
  }

  const char* const held = moved.data();
  const size_t size = moved.size();
  moved.clear();
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(std::string(held, size), std::string(size, '\0'));

  SecretString grown;
  std::string expected;
  for (int i = 0; i < 10000; ++i) {
    grown.push_back(static_cast<char>('a' + i % 26));
    expected += static_cast<char>('a' + i % 26);
  }
  EXPECT_EQ(grown.view(), expected);
  grown.pop_back();
  expected.pop_back();
  EXPECT_EQ(grown.view(), expected);
}

}  // namespace
}  // namespace pgp
