/*
 * Checks how text is written into a batch file, either as a single argument or as a run of
 * separate words, and which texts are refused with a reason. One table feeds the same text to both
 * ways of quoting, so their differences stand side by side. Only strings are compared; no batch is
 * run.
 */
#include "runner/batchquote.h"

#include <gtest/gtest.h>

namespace {

struct QuoteCase {
  const char* name;
  std::string text;
  // The whole text becomes one argument, quoted if need be. A double quote inside closes the
  // quoting, is written as ^" and opens it again.
  std::string argument;  // QuoteBatchArgument
  // Blanks go on separating words, and only a word that needs it is quoted: Tom & Jerry becomes
  // Tom "&" Jerry.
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
                         [](const auto& row) { return std::string(row.param.name); });

TEST(BatchPercent, OnlyPercentIsDoubled) {
  EXPECT_EQ(EscapeBatchPercent("/home/a b/100%\"x\""), "/home/a b/100%%\"x\"");
}

// Which user-ID texts can be carried: double quotes only around whole words.
TEST(BatchWords, DoubleQuotesMustEncloseWholeWords) {
  using namespace std::string_literals;
  // An empty reason means the text can be carried. The NUL row needs the s suffix, as a plain
  // literal would end at the NUL and test just "a".
  const struct {
    std::string text, why;
  } cases[] = {
      {"\"Bob Smith\" -u \"Ann Lee\"", ""},
      {"\"\" x", ""},
      {"\t\"a\"\t", ""},
      {"Bob\"s", "holds a double quote inside a word"},
      {"\"a\"b", "holds a double quote inside a word"},
      {"a\"b c\"", "holds a double quote inside a word"},
      {"\"a b\"\"c\"", "holds a double quote inside a word"},
      {"\"a b", "holds a double quote that is never closed"},
      {"a \"", "holds a double quote that is never closed"},
      {"a\0b"s, "holds a NUL byte"},
      {"a\rb", "holds a line break"},
  };
  for (const auto& c : cases) EXPECT_EQ(WhyWordsNotCarried(c.text), c.why) << c.text;
  // The rule binds words only; as a single argument the same text is accepted.
  EXPECT_EQ(WhyArgumentNotCarried("a\"b c\""), "");
}

}  // namespace
