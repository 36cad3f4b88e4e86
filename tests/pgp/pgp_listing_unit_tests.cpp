// Rules of pgp that need no gpg: gpg's colon listing read, key matching,
// the listing's text, user IDs made printable, the search terms gpg is
// given.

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
#include <functional>
#include <set>

using namespace pgp;

namespace {

// Three keys in a fixed order that the tests index by position: 0 has two user IDs and a "+" in
// field 15, gpg's sign for an available secret key; 1 has validity "r"; 2 has validity "-" and a
// "D" among its capabilities. The tru and sub records are there to be read without becoming keys
// of their own. Reordering or adding keys breaks the expected IDs and counts below.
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
  // An assertion that stops the test, since the lines below index up to keys[2]. The listing has
  // one sub record beside its three pub records, so counting subkeys as keys would give 4.
  ASSERT_EQ(keys.size(), 3u);
  // The short ID is the last 8 of the 16 digits: 0123456789ABCDEF gives 89ABCDEF.
  EXPECT_EQ(keys[0].shortId(), "89ABCDEF");
  // gpg writes a colon inside a field as the four characters \x3a, so that it can't be taken for a
  // separator. The record must therefore be split at colons first and unescaped afterwards; the
  // other order would cut this user ID in two.
  EXPECT_EQ(keys[0].userIds[1].text, "Alice at work : desk <alice@work.example>");
  EXPECT_TRUE(keys[0].hasSecret && keys[0].canEncrypt);
  EXPECT_TRUE(keys[1].revoked);
  // This key's validity is "-", as for an ordinary key of unknown validity; what sets it apart as
  // disabled is the capital D at the end of "scESCD".
  EXPECT_TRUE(keys[2].disabled);
  EXPECT_EQ(keys[2].fingerprint, "9999888877776666555544440000CAFEBABE");
}

struct MatchCase {
  const char* name;
  std::string pattern;
  // Short IDs in key ring order. The vectors are compared element by element, so a right set of
  // keys in the wrong order fails too.
  std::vector<std::string> matchedIds;
};

class KeyMatching : public testing::TestWithParam<MatchCase> {};

TEST_P(KeyMatching, FollowsPgp2Rules) {
  // The matches come back as pointers, so the parsed keys are held in a local that outlives the
  // loop instead of being passed as a temporary.
  const std::vector<Key> keys = parseColonListing(colonListing);
  std::vector<std::string> ids;
  for (const Key* key : matchingKeys(keys, GetParam().pattern)) ids.push_back(key->shortId());
  EXPECT_EQ(ids, GetParam().matchedIds);
}

// Text is sought in each user ID without regard to case, while digits after 0x or 0X are sought
// inside the short ID. So 0xE finds 89ABCDEF and CAFEBABE but not 76543210, which has no E.
// 0x01234567 finds nothing, although it is the first half of key 0's 16-digit ID; the full 16
// digits do match, by their end.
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
    [](const auto& row) { return std::string(row.param.name); });

// A pattern is a bad key ID when it starts with 0x but has no digits after it, or has a character
// that isn't hex, such as the G in 0x12G4. "Oxford" starts with the letter O, not a zero, so it is
// ordinary user ID text.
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

// GoogleTest finds this overload through the parameter's namespace and uses it to describe a row.
// Without it, a struct that has no stream operator is dumped as raw bytes.
void PrintTo(const ListingCase& c, std::ostream* os) { *os << c.name; }

class Listings : public testing::TestWithParam<ListingCase> {};

TEST_P(Listings, PrintPgp26Text) {
  const ListingCase& c = GetParam();
  const std::vector<Key> keys = parseColonListing(c.colons);
  std::vector<const Key*> shown;
  // The pointers refer into keys, which must stay unchanged until the listing is formatted. at()
  // makes a wrong index in a row throw instead of reading past the end.
  for (const size_t index : c.shown) shown.push_back(&keys.at(index));
  EXPECT_EQ(formatListing(shown, c.ring, c.kind), c.listing);
}

// Printed even when no key is listed, as the no_keys row shows.
const std::string listingHeader = "Type bits/keyID    Date       User ID\n";
// Has no uid record, so the key's line ends in the blank after the date, and the count follows on
// the next line.
const std::string keyWithoutUserId =
    "pub:-:1024:1:0123456789ABCDEF:767750400:::-:::sc:::::::0:\n"
    "fpr:::::::::AAAABBBBCCCCDDDDEEEEFFFF0123456789ABCDEF:\n";

// Dates are days in UTC: 767750400 is exactly midnight on 1994/05/01, so a zone west of UTC would
// print 1994/04/30. A revoked or expired mark takes the place of the first user ID, which moves to
// an indented line of its own. A fingerprint goes between the first user ID and the others, as ten
// groups of four with a double space in the middle. A signature without a signer's name gets the
// "Unknown signator" text.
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
    [](const auto& row) { return std::string(row.param.name); });

struct PrintableCase {
  const char* name;
  // The two results differ for line feed and tab alone: field escapes them, lines keeps them. A
  // carriage return is escaped in both.
  std::string text, field, lines;  // as printable() and printableLines() show it
};

class Printable : public testing::TestWithParam<PrintableCase> {};

TEST_P(Printable, EscapesControlCharactersAsGpgDoes) {
  EXPECT_EQ(printable(GetParam().text), GetParam().field);
  EXPECT_EQ(printableLines(GetParam().text), GetParam().lines);
}

// The length 6 in named_escapes keeps the zero byte, at which a plain literal would end. The
// literal in utf8_c1_control is split because \x9b2 would be read as one hex escape. Its bytes c2
// 9b are valid UTF-8 for the control character U+009B, so being well formed isn't enough to be
// shown as is. Overlong forms and surrogates count as broken and are escaped byte by byte. A
// backslash isn't doubled, so the output can't be turned back into the input with certainty.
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
    [](const auto& row) { return std::string(row.param.name); });

struct SearchCase {
  const char* name;
  std::string pattern;
  // An empty optional differs from an empty list of terms, and the comparison keeps the two apart.
  std::optional<std::vector<std::string>> terms;  // nullopt: every key is listed
};

class GpgSearchTerms : public testing::TestWithParam<SearchCase> {};

TEST_P(GpgSearchTerms, NarrowTheListingWithoutLosingAMatch) {
  EXPECT_EQ(gpgSearchTerms(GetParam().pattern), GetParam().terms);
}

// The star asks gpg for a substring match. Without it gpg would read DEADBEEF as a key ID and
// <a@b> as an exact mail address. Key IDs of 8, 16 or 40 digits go to gpg as they are, in
// capitals. Five digits would need up to 4 places times 4096 fillings, or 16384 terms, so the
// whole ring is listed instead.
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
    [](const auto& row) { return std::string(row.param.name); });

// Every 8-digit key ID that holds the digits is asked for, and nothing else.
TEST(GpgSearchTerms, EnumerateTheShortKeyIdsHoldingSixOrSevenDigits) {
  const auto six = gpgSearchTerms("0x1a2b3c");
  ASSERT_TRUE(six.has_value());
  // Six digits fit into eight at 3 places, each leaving two free digits with 256 values: 3 * 256 =
  // 768. 1A2B3C can't overlap itself, so no ID is counted twice.
  EXPECT_EQ(six->size(), 768u);
  // One sample or more for each place: at the start, in the middle with a free digit on either
  // side, and at the end.
  for (const char* id : {"0x1A2B3C00", "0xF1A2B3CF", "0x001A2B3C", "0x1A2B3CFF"})
    EXPECT_NE(std::find(six->begin(), six->end(), id), six->end()) << id;
  for (const std::string& term : *six) {
    // 0x and eight digits, the form in which gpg takes a short key ID.
    EXPECT_EQ(term.size(), 10u);
    EXPECT_NE(term.find("1A2B3C"), std::string::npos) << term;
  }
  // Seven digits fit at 2 places with one free digit each: 2 * 16 = 32.
  EXPECT_EQ(gpgSearchTerms("0x1A2B3C4")->size(), 32u);
  const auto repeating = gpgSearchTerms("0xAAAAAA");  // found at several places: once each
  // 0xAAAAAAAA holds the six digits at all three places, so simply joining the places would repeat
  // it. Of the 768 fillings 736 are distinct; a set as large as the list shows that the repeats
  // were dropped.
  EXPECT_EQ(std::set<std::string>(repeating->begin(), repeating->end()).size(), repeating->size());
}

}  // namespace
