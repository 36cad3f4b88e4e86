// The key table's rows and first selection, over small listings.
#include "platform/winctl/keylisting.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using winctl::KeyListing;

// The attribute text of the recipient pickers' key table.
const std::string kPickerAttributes =
    "@TBL(pgpkeys.tab)@DLM(   )@DISPLAY(2,4,5,6)@INIT(3)@3D4(1,1,0)";

// One run of SplitKeyListing: the listing's bytes go in with a key table's attribute text, and the
// rows and selection are compared with the last two fields.
struct SplitCase {
  const char* name;
  std::string attributes;
  std::string bytes;
  std::vector<std::string> rows;
  // Zero-based index into rows, or -1 for no selection. The "@INIT" text is first matched against
  // the beginnings of the rows, and only when no row begins with it is it read as a row number.
  // With "@INIT(3)" the rows b, 3d, f, h, j give 1, while b, d, f, h, j give 3, and b, d, f give
  // -1 because there is no row 3.
  int selected;
};

// GoogleTest prints a failing case's parameter through this operator; without it the message would
// show the struct's raw bytes.
std::ostream& operator<<(std::ostream& out, const SplitCase& c) { return out << c.name; }

// Becomes part of the test's name, so each SplitCase name must be unique within its suite and hold
// only letters, digits and underscores. Both suites of SplitListing use it.
std::string CaseName(const testing::TestParamInfo<SplitCase>& row) { return row.param.name; }

class SplitListing : public testing::TestWithParam<SplitCase> {};

// Works on bytes in memory and needs no file. Rows and selection are both EXPECTs, so one run
// reports a mismatch in either.
TEST_P(SplitListing, GivesRowsAndSelection) {
  const SplitCase& c = GetParam();
  const KeyListing listing = winctl::SplitKeyListing(c.bytes, c.attributes);
  EXPECT_EQ(listing.rows, c.rows);
  EXPECT_EQ(listing.selected, c.selected);
}

using namespace std::string_literals;

// "@DISPLAY(2,4,5,6)" counts words from 1 after runs of separators are joined: "a  b/c d e f g h"
// has the words a, b/c, d, e, f, g, h and shows "b/c e f g". Missing words are left out, yet the
// line still gives a row, so row numbers keep matching line numbers. A return ends a line and
// takes one following line feed with it; line feeds end lines only in a listing that has no return
// at all. The cases with a zero byte need the s suffix, since a plain literal would stop at that
// byte.
INSTANTIATE_TEST_SUITE_P(
    PickerAttributes, SplitListing,
    testing::Values(
        SplitCase{"SeparatorRunsBecomeOneBlank",
                  kPickerAttributes,
                  "a  b/c d e f g h\r\n",
                  {"b/c e f g"},
                  -1},
        SplitCase{"LeadingSeparatorsAreSkipped", kPickerAttributes, "   a   b   c\r\n", {"b"}, -1},
        SplitCase{"ThreeWordsShowOnlyTheSecond", kPickerAttributes, "a b c\r\n", {"b"}, -1},
        SplitCase{"EmptyLineIsEmptyRow", kPickerAttributes, "\r\na b\r\n", {"", "b"}, -1},
        SplitCase{"LineWithoutShownWordIsEmptyRow", kPickerAttributes, "a\r\n", {""}, -1},
        SplitCase{"LongUserIdIsCutAfterWordSix",
                  kPickerAttributes,
                  "pub  1024/1A2B3C4D 1994/05/01 Alice Cooper <alice@example.org> at work\r\n",
                  {"1024/1A2B3C4D Alice Cooper <alice@example.org>"},
                  -1},
        SplitCase{"NoThirdRowNoFourthRowNoSelection",
                  kPickerAttributes,
                  "a b\r\nc d\r\ne f\r\n",
                  {"b", "d", "f"},
                  -1},
        SplitCase{"FourthRowWithoutARowBeginningWith3",
                  kPickerAttributes,
                  "a b\r\nc d\r\ne f\r\ng h\r\ni j\r\n",
                  {"b", "d", "f", "h", "j"},
                  3},
        SplitCase{"RowBeginningWith3BeatsTheFourthRow",
                  kPickerAttributes,
                  "a b\r\nc 3d\r\ne f\r\ng h\r\ni j\r\n",
                  {"b", "3d", "f", "h", "j"},
                  1},
        SplitCase{"LineFeedWithoutReturnStaysInTheLine",
                  kPickerAttributes,
                  "a b\nc d e f\r\ng h\r\n",
                  {"b\nc e f", "h"},
                  -1},
        SplitCase{"ReturnAloneEndsALine", kPickerAttributes, "a b\rc d\r", {"b", "d"}, -1},
        SplitCase{"OnlyOneLineFeedAfterReturnIsSkipped",
                  kPickerAttributes,
                  "a b\r\n\nc d e\r\n",
                  {"b", "d"},
                  -1},
        SplitCase{"LastLineNeedsNoLineEnd", kPickerAttributes, "a b\r\nc d", {"b", "d"}, -1},
        SplitCase{"ListingWithoutReturnsEndsLinesAtLineFeeds",
                  kPickerAttributes,
                  "a b\nc d\n\ne f\n",
                  {"b", "d", "", "f"},
                  3},
        SplitCase{"ZeroByteAtLineStartEndsTheData",
                  kPickerAttributes,
                  "a b\r\n\0c d\r\ne f\r\n"s,
                  {"b"},
                  -1},
        SplitCase{"ZeroByteInsideALineEndsItsText",
                  kPickerAttributes,
                  "a b\0 c d e\r\nf g\r\n"s,
                  {"b", "g"},
                  -1},
        SplitCase{"EmptyFileHasNoRows", kPickerAttributes, "", {}, -1}),
    CaseName);

// Each case changes one part of the attribute text. Only the first four characters of "@DLM"
// separate words: with ";:!?x" the x is the fifth, so "a;b:cxd" becomes "a b cxd". "@DISPLAY(3,1)"
// picks words but does not reorder them. For "@INIT", 2 matches no row's beginning and so selects
// row 2, zz is no number and selects row 0, and 9 lies past the end and selects nothing, as does
// an empty text.
INSTANTIATE_TEST_SUITE_P(
    OtherAttributes, SplitListing,
    testing::Values(
        SplitCase{
            "CommaIsTheSeparatorWithoutDlm", "@TBL(x)@DISPLAY(2,3)", "a,b,,c d\r\n", {"b c d"}, -1},
        SplitCase{"AllWordsWithoutDisplay", "@TBL(x)@DLM( )", "a  b c \r\n", {"a b c"}, -1},
        SplitCase{"OnlyFourSeparatorsCount", "@TBL(x)@DLM(;:!?x)", "a;b:cxd\r\n", {"a b cxd"}, -1},
        SplitCase{"KeywordsIgnoreLetterCase",
                  "@tbl(x)@Dlm(;)@display(1)@init(B)",
                  "a;1\r\nb;2\r\n",
                  {"a", "b"},
                  1},
        SplitCase{
            "WordsKeepTheirLineOrder", "@TBL(x)@DLM( )@DISPLAY(3,1)", "a b c\r\n", {"a c"}, -1},
        SplitCase{"InitPrefixIgnoresLetterCase",
                  "@TBL(x)@DLM( )@INIT(bO)",
                  "alice x\r\nBob y\r\nbob z\r\n",
                  {"alice x", "Bob y", "bob z"},
                  1},
        SplitCase{"InitTextNotFoundIsReadAsARowNumber",
                  "@TBL(x)@DLM( )@INIT(2)",
                  "a\r\nb\r\nc\r\n",
                  {"a", "b", "c"},
                  2},
        SplitCase{"InitTextThatIsNoNumberSelectsRowZero",
                  "@TBL(x)@DLM( )@INIT(zz)",
                  "a\r\nb\r\n",
                  {"a", "b"},
                  0},
        SplitCase{"InitNumberPastTheLastRowSelectsNothing",
                  "@TBL(x)@DLM( )@INIT(9)",
                  "a\r\nb\r\n",
                  {"a", "b"},
                  -1},
        SplitCase{
            "EmptyInitSelectsNothing", "@TBL(x)@DLM( )@INIT()", "a\r\nb\r\n", {"a", "b"}, -1}),
    CaseName);

// ---- What a picker shows: the entries over the rows ------------------------------

struct ExpectedEntry {
  int row, keyRow;
  winctl::KeyState state;
  // What Text() must give: size and key ID from the key's line, then the whole user ID, then a
  // mark such as "(revoked)" for a key that is not Usable.
  std::string text;
};

// The attribute text is not part of the case, as the test passes kPickerAttributes for each one.
struct EntriesCase {
  const char* name;
  std::string bytes;
  std::vector<ExpectedEntry> entries;
};

std::ostream& operator<<(std::ostream& out, const EntriesCase& c) { return out << c.name; }

using winctl::KeyState;

class ListingEntries : public testing::TestWithParam<EntriesCase> {};

// The entries are compared by position, so their order counts too. The size check is an ASSERT
// because the loop indexes listing.entries by the expected count and would read past a shorter
// list.
TEST_P(ListingEntries, OneForEveryUserIdOfEveryKey) {
  const EntriesCase& c = GetParam();
  const KeyListing listing = winctl::SplitKeyListing(c.bytes, kPickerAttributes);
  ASSERT_EQ(listing.entries.size(), c.entries.size());
  for (std::size_t i = 0; i < c.entries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(listing.entries[i].row, c.entries[i].row);
    EXPECT_EQ(listing.entries[i].keyRow, c.entries[i].keyRow);
    EXPECT_EQ(listing.entries[i].state, c.entries[i].state);
    EXPECT_EQ(listing.entries[i].Text(), c.entries[i].text);
  }
}

// Takes up rows 0 to 2, the first being the empty line before "Key ring", so the first line added
// after it is row 3. Its lines end in bare line feeds and therefore stay separate only in a
// listing without any return.
const std::string kHeader =
    "\nKey ring: '/home/ann/.gnupg/pubring.kbx'\nType bits/keyID    Date       User ID\n";
// As wide as everything before the user ID on a key line: "pub  2048/1A2B3C4D 2024/01/01 " is 30
// characters. The parentheses matter, since braces would make a string of two characters.
const std::string kIndent(30, ' ');

// Unlike a row, an entry is not cut after word six: Alice Cooper's keeps "at work". A key line
// that carries "*** KEY REVOKED ***" or "*** KEY EXPIRED ***" gets no entry of its own if a user
// ID follows, so Carol's entry has row 4 and keyRow 3; with none following, the key line itself is
// the entry. Disabled is told by the "@" after "pub". A size or key ID with a wrong character,
// such as 20x8 or 1A2G, makes the line no key line.
INSTANTIATE_TEST_SUITE_P(
    Listings, ListingEntries,
    testing::Values(
        EntriesCase{
            "HeaderAndCountLinesAreNoEntries",
            kHeader + "pub  2048/1A2B3C4D 2024/01/01 Alice Cooper <a@example.org> at work\n" +
                "1 matching key found.\n",
            {{3, 3, KeyState::Usable, "2048/1A2B3C4D Alice Cooper <a@example.org> at work"}}},
        EntriesCase{"FurtherUserIdsBelongToTheirKey",
                    kHeader + "pub  2048/1A2B3C4D 2024/01/01 Alice\n" + kIndent +
                        "Alice at work <a@work>\n" + kIndent + "a x/11 b -w\n" +
                        "pub  1024/5E6F7A8B 2024/01/02 Bob\n2 matching keys found.\n",
                    {{3, 3, KeyState::Usable, "2048/1A2B3C4D Alice"},
                     {4, 3, KeyState::Usable, "2048/1A2B3C4D Alice at work <a@work>"},
                     {5, 3, KeyState::Usable, "2048/1A2B3C4D a x/11 b -w"},
                     {6, 6, KeyState::Usable, "1024/5E6F7A8B Bob"}}},
        EntriesCase{"RevokedExpiredAndDisabledAreMarked",
                    kHeader + "pub  1024/0BADBEEF 2023/05/05 *** KEY REVOKED ***\n" + kIndent +
                        "Carol\n" + "pub@ 1024/DD11EE22 2023/06/06 Dave\n" +
                        "pub  3072/EE33FF44 2022/07/07 *** KEY EXPIRED ***\n" + kIndent + "Erin\n" +
                        kIndent + "Erin two\n",
                    {{4, 3, KeyState::Revoked, "1024/0BADBEEF Carol (revoked)"},
                     {5, 5, KeyState::Disabled, "1024/DD11EE22 Dave (disabled)"},
                     {7, 6, KeyState::Expired, "3072/EE33FF44 Erin (expired)"},
                     {8, 6, KeyState::Expired, "3072/EE33FF44 Erin two (expired)"}}},
        EntriesCase{"RevokedKeyWithoutUserIdShowsItsLine",
                    "pub  1024/0BADBEEF 2023/05/05 *** KEY REVOKED ***\n1 matching key found.\n",
                    {{0, 0, KeyState::Revoked, "1024/0BADBEEF *** KEY REVOKED *** (revoked)"}}},
        EntriesCase{"SecretKeyLineAndReturns",
                    "sec  2048/1A2B3C4D 2024/01/01 Alice  \r\n" + kIndent + "Alice two\r\n",
                    {{0, 0, KeyState::Usable, "2048/1A2B3C4D Alice"},
                     {1, 0, KeyState::Usable, "2048/1A2B3C4D Alice two"}}},
        // A user ID that looks like a key line stays a user ID of its key:
        // only a line's first column starts a key.
        EntriesCase{
            "IndentedKeyLineLookalikeIsAUserId",
            "pub  2048/1A2B3C4D 2024/01/01 Alice\n" + kIndent +
                "pub  1024/DEADBEEF 2024/01/01 Mallory\n",
            {{0, 0, KeyState::Usable, "2048/1A2B3C4D Alice"},
             {1, 0, KeyState::Usable, "2048/1A2B3C4D pub  1024/DEADBEEF 2024/01/01 Mallory"}}},
        EntriesCase{"IndentedLinesWithoutAKeyAreNoEntries",
                    kIndent + "Orphan\nKey ring: 'x'\n" + kIndent + "Orphan too\n",
                    {}},
        EntriesCase{"LinesThatAreNoKeyLines",
                    "pub  20x8/1A2B3C4D 2024/01/01 A\npub  2048/1A2G 2024/01/01 B\n"
                    "pubx 2048/1A2B3C4D 2024/01/01 C\nsig       1A2B3C4D 2024/01/01 D\n",
                    {}}),
    [](const testing::TestParamInfo<EntriesCase>& row) { return std::string(row.param.name); });

// A keyring of years, or a project's: 50,000 keys, every one listed, in
// the listing's order, with its key line's entry.
TEST(SplitListingSize, FiftyThousandKeysAreAllListed) {
  std::string bytes = "\nKey ring: 'pubring.kbx'\nType bits/keyID    Date       User ID\n";
  for (int key = 0; key < 50000; ++key) {
    char line[96];
    // The longest line, for key 49999, has 65 characters and fits the 96 bytes. A line cut by
    // snprintf would lose its line feed and run into the next one.
    std::snprintf(line, sizeof line, "pub   255/%08X 2024/01/01 Member %d <m%d@ring.example>\n",
                  0x10000000u + static_cast<unsigned>(key), key, key);
    bytes += line;
  }
  bytes += "50000 matching keys found.\n";
  const KeyListing listing = winctl::SplitKeyListing(bytes, kPickerAttributes);
  // Three header lines, 50,000 keys and the count line make 50,004 rows; the final line feed adds
  // none. Key n is row n + 3, so the last one, 49999 or hex C34F, is row 50002. ASSERT keeps the
  // indexing below within bounds.
  ASSERT_EQ(listing.rows.size(), 50004u);
  EXPECT_EQ(listing.rows[3], "255/10000000 Member 0 <m0@ring.example>");
  EXPECT_EQ(listing.rows[50002], "255/1000C34F Member 49999 <m49999@ring.example>");
  // Header and count lines are rows but not entries, hence four fewer than the rows.
  ASSERT_EQ(listing.entries.size(), 50000u);
  EXPECT_EQ(listing.entries.back().row, 50002);
  EXPECT_EQ(listing.entries.back().Text(), "255/1000C34F Member 49999 <m49999@ring.example>");
}

// Loading from the file that "@TBL" names, in the current directory.
struct LoadCase {
  const char* name;
  std::string attributes;
  std::optional<std::string> file;  // pgpkeys.tab's bytes; nothing: no such file
  // Only the beginning of the expected rows; rowCount checks the total, so a case with 100,000
  // rows need not spell them out.
  std::vector<std::string> firstRows;
  std::size_t rowCount;
  bool directory = false;  // a directory stands where the file should be
};

std::ostream& operator<<(std::ostream& out, const LoadCase& c) { return out << c.name; }

// A listing of exactly `size` bytes: key lines, padded in the last one.
std::string ListingOfSize(std::size_t size) {
  // A key line here is 37 bytes, less than the 40 the loop keeps free, so the text never grows
  // past size and the subtraction below cannot wrap around. For 64000 bytes, 1729 lines make 63973
  // and 27 bytes of x are added.
  std::string bytes;
  while (bytes.size() + 40 < size) bytes += "pub  1024/1A2B3C4D 1994/05/01 Alice\r\n";
  // The padding has no line end and no second word, so it loads as one more row, an empty one:
  // 1729 key lines give 1730 rows.
  bytes += std::string(size - bytes.size(), 'x');
  return bytes;
}

// Gives each case an empty current directory to put pgpkeys.tab in. The current directory belongs
// to the whole process, so these cases must not run beside others in threads of one process.
class LoadListing : public testing::TestWithParam<LoadCase> {
 protected:
  void SetUp() override {
    // Has to be read before the change below, as TearDown returns to it.
    previous_ = std::filesystem::current_path();
    directory_ =
        std::filesystem::temp_directory_path() / ("keylisting-" + std::to_string(::getpid()));
    // The process ID in the name keeps test programs running at the same time apart. Cases of one
    // process reuse the name, which works because TearDown removes the directory after each.
    std::filesystem::create_directories(directory_);
    std::filesystem::current_path(directory_);
  }
  void TearDown() override {
    // Leaves the directory before it is deleted; otherwise the process would stand in a directory
    // that no longer exists, and the next SetUp could not read its current path.
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(directory_);
  }

 private:
  std::filesystem::path previous_, directory_;
};

TEST_P(LoadListing, ShowsWhatTheFileHolds) {
  const LoadCase& c = GetParam();
  // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
  // before LoadKeyListing opens it. An empty optional creates no file.
  if (c.file) std::ofstream("pgpkeys.tab", std::ios::binary) << *c.file;
  if (c.directory) std::filesystem::create_directory("pgpkeys.tab");
  const KeyListing listing = winctl::LoadKeyListing(c.attributes);
  EXPECT_EQ(listing.rows.size(), c.rowCount);
  // The slice is limited to the rows that were loaded: the count check above does not stop the
  // test, so with too few rows the comparison fails instead of reading past the end.
  const std::vector<std::string> first(
      listing.rows.begin(),
      listing.rows.begin() + std::min(listing.rows.size(), c.firstRows.size()));
  EXPECT_EQ(first, c.firstRows);
  // Only an empty table's selection is checked here; how a row is chosen is covered by the
  // SplitListing cases.
  if (listing.rows.empty()) {
    EXPECT_EQ(listing.selected, -1);
  }
}

// The truncated listing also shows what the header lines turn into: "Key ring: 'pubring.kbx'" has
// three words, of which only the second is displayed, and its last line, cut after "2048/5E6F",
// still gives a row.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadListing,
    testing::Values(
        LoadCase{"ReadsTheNamedFile",
                 kPickerAttributes,
                 "pub  1024/1A2B3C4D 1994/05/01 Alice <a@example.org>\r\n",
                 {"1024/1A2B3C4D Alice <a@example.org>"},
                 1},
        LoadCase{"NothingWithoutTblAttribute", "@DLM( )@INIT(0)", "a b\r\n", {}, 0},
        LoadCase{"MissingFileGivesNoRowsAndNoSelection", kPickerAttributes, std::nullopt, {}, 0},
        LoadCase{
            "DirectoryInPlaceOfTheFileGivesNoRows", kPickerAttributes, std::nullopt, {}, 0, true},
        // Cut off while the refresh was writing it: the whole lines and
        // what there is of the last one.
        LoadCase{
            "TruncatedListingShowsWhatItHolds",
            kPickerAttributes,
            "\nKey ring: 'pubring.kbx'\nType bits/keyID    Date       User ID\n"
            "pub  1024/1A2B3C4D 1994/05/01 Alice <a@example.org>\npub  2048/5E6F",
            {"", "ring:", "bits/keyID User ID", "1024/1A2B3C4D Alice <a@example.org>", "2048/5E6F"},
            5},
        // What 1,100 keys fill, and what 50,000 do: every line is a row.
        LoadCase{"ListingOf64000BytesIsListedWhole",
                 kPickerAttributes,
                 ListingOfSize(64000),
                 {"1024/1A2B3C4D Alice"},
                 1730},
        LoadCase{"ListingOfSeveralMegabytesIsListedWhole",
                 kPickerAttributes,
                 ListingOfSize(3'700'000),
                 {"1024/1A2B3C4D Alice"},
                 100000}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
