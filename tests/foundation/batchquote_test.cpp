#include "runner/batchquote.h"

#include <gtest/gtest.h>

namespace {

struct QuoteCase {
  const char* name;
  std::string text;
  std::string argument;  // QuoteBatchArgument
  std::string words;     // QuoteBatchWords
};

std::vector<QuoteCase> QuoteCases() {
  return {
      {"PlainStaysPlain", "note.txt", "note.txt", "note.txt"},
      {"Empty", "", "", ""},
      {"Blank", "my note.txt", "\"my note.txt\"", "my note.txt"},
      {"WordsKeepTheirBlanks", " -u  myself", "\" -u  myself\"", " -u  myself"},
      {"Pipe", "a|b", "\"a|b\"", "\"a|b\""},
      {"Redirection", ">out", "\">out\"", "\">out\""},
      {"Ampersand", "Tom & Jerry", "\"Tom & Jerry\"", "Tom \"&\" Jerry"},
      {"Percent", "100%", "\"100%%\"", "\"100%%\""},
      {"Caret", "a^b", "\"a^b\"", "\"a^b\""},
      {"EmbeddedQuote", "a\"b", "\"a\"^\"\"b\"", "ab"},
      {"TypedQuotesGroup", "\"Bob Smith\" alice", "\"\"^\"\"Bob Smith\"^\"\" alice\"",
       "\"Bob Smith\" alice"},
      {"EmptyTypedQuotes", "\"\"", "\"\"^\"\"\"^\"\"\"", "\"\""},
  };
}

void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.name; }

class QuoteTest : public testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteTest, WritesWhatTheBatchReadsBack) {
  EXPECT_EQ(QuoteBatchArgument(GetParam().text), GetParam().argument);
  EXPECT_EQ(QuoteBatchWords(GetParam().text), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(Batch, QuoteTest, testing::ValuesIn(QuoteCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BatchPercent, OnlyPercentIsDoubled) {
  EXPECT_EQ(EscapeBatchPercent("/home/a b/100%\"x\""), "/home/a b/100%%\"x\"");
}

}  // namespace
