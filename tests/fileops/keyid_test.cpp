// The key ID that a caller puts into its field from a picked row.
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

TEST_P(KeyIdRule, CutsZeroXAndSixCharacters) {
  EXPECT_EQ(ExtractKeyId(GetParam().row), GetParam().keyId);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, KeyIdRule,
    testing::Values(KeyIdCase{"KeyRow", "1024/1A2B3C4D Alice <alice@example.org>", "0x1A2B3C"},
                    KeyIdCase{"SecondSlashIsPartOfTheField", "1024/1A/2B3C4D", "0x1A/2B3"},
                    KeyIdCase{"CommaInsideTheSixStopsTheId", "1024/1A2,B3C4D", "0x1A2"},
                    KeyIdCase{"LeadingCommasAreSkipped", "1024/,,1A2B3C4D", "0x1A2B3C"},
                    KeyIdCase{"FewerThanSixCharacters", "1024/1A2", "0x1A2"},
                    KeyIdCase{"LeadingSlashesAreSkipped", "//1024/1A2B3C4D", "0x1A2B3C"},
                    KeyIdCase{"NoSlash", "Alice <alice@example.org>", "0x"},
                    KeyIdCase{"NothingAfterTheSlash", "1024/", "0x"},
                    KeyIdCase{"OnlyCommasAfterTheSlash", "1024/,,,", "0x"},
                    KeyIdCase{"SlashOnlyBeforeTheFirstToken", "/1024 Alice", "0x"},
                    KeyIdCase{"NoRowSelected", "", "0x"},
                    KeyIdCase{"HostileUserIdStaysText", "1024/\"&|>x Mallory", "0x\"&|>x "}),
    [](const testing::TestParamInfo<KeyIdCase>& info) { return std::string(info.param.name); });

}  // namespace
