// The key ID that a caller puts into its field from a picked key line's
// row: "0x" and hex digits only, or "0x" alone, never anything that could
// become a second argument.
#include "fileops/keyid.h"

#include <gtest/gtest.h>

namespace {

struct KeyIdCase {
  const char* name;
  std::string row;
  std::string keyId;
};

void PrintTo(const KeyIdCase& c, std::ostream* out) { *out << c.name; }

class KeyIdRule : public testing::TestWithParam<KeyIdCase> {};

TEST_P(KeyIdRule, TakesTheWholeHexKeyIdOrNothing) {
  EXPECT_EQ(ExtractKeyId(GetParam().row), GetParam().keyId);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, KeyIdRule,
    testing::Values(KeyIdCase{"KeyRow", "1024/1A2B3C4D Alice <alice@example.org>", "0x1A2B3C4D"},
                    KeyIdCase{"LowerCaseHex", "2048/1a2b3c4d Alice", "0x1a2b3c4d"},
                    KeyIdCase{"ShortKeyId", "1024/1A2", "0x1A2"},
                    KeyIdCase{"LongKeyId", "4096/0123456789ABCDEF x", "0x0123456789ABCDEF"},
                    KeyIdCase{"LongerThanAnyKeyId", "4096/0123456789ABCDEF0 x", "0x"},
                    // Rows of further user IDs, as the loader makes them, that once
                    // gave "0x11 -w", "0x -kr c", "0x +forc" and "0x -oevi".
                    KeyIdCase{"SecondUserIdWithSlashAndSwitch", "x/11 -w", "0x"},
                    KeyIdCase{"SlashThenSwitch", "a/ -kr c", "0x"},
                    KeyIdCase{"SlashThenSetting", "/ +force", "0x"},
                    KeyIdCase{"SlashThenOutputSwitch", "b/ -oevil", "0x"},
                    KeyIdCase{"BlankInsideTheFirstSix", "1024/1A2 B3C", "0x1A2"},
                    KeyIdCase{"SecondSlash", "1024/1A/2B3C4D", "0x"},
                    KeyIdCase{"CommaInTheKeyId", "1024/1A2,B3C4D", "0x"},
                    KeyIdCase{"NotHex", "1024/1A2G3C4D Alice", "0x"},
                    KeyIdCase{"SizeNotDigits", "xx/1A2B3C4D Alice", "0x"},
                    KeyIdCase{"NoSize", "/1A2B3C4D Alice", "0x"},
                    KeyIdCase{"NoSlash", "Alice <alice@example.org>", "0x"},
                    KeyIdCase{"NothingAfterTheSlash", "1024/", "0x"},
                    KeyIdCase{"HeaderRow", "bits/keyID User ID", "0x"},
                    KeyIdCase{"NoRowSelected", "", "0x"},
                    KeyIdCase{"HostileUserIdBehindTheKeyId", "1024/1A2B3C4D \"&|>x -w",
                              "0x1A2B3C4D"},
                    KeyIdCase{"HostileTextInTheKeyIdPlace", "1024/\"&|>x Mallory", "0x"}),
    [](const testing::TestParamInfo<KeyIdCase>& row) { return std::string(row.param.name); });

TEST(KeyIdRule, OnlyMoreThanTheBareZeroXIsUsable) {
  EXPECT_FALSE(IsUsableKeyId("0x"));
  EXPECT_TRUE(IsUsableKeyId("0x1"));
}

}  // namespace
