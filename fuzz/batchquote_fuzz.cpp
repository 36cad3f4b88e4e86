// The round trip from the runner to the command processor: any file
// argument, user-ID text and PGP directory either is refused by the runner,
// or the batch it composes, read line by line as dosbat reads it, hands PGP
// exactly that file name (kept from reading as a switch) and those user IDs
// and sets PGPPATH to exactly that directory.
//
// Input: PGP's directory, the file argument, the user-ID text, then a byte
// whose bits choose "-u" and whether PGP's directory is the home directory.
#include "dosbat/command_line.hpp"
#include "dosbat/environment.hpp"
#include "fuzz_check.h"
#include "runner/myfuncs.h"
#include "settings/settings.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

// What PGP should receive for a user-ID text: its words, split at blanks and
// tabs outside double quotes, which group and are dropped.
std::vector<std::string> TypedWords(const std::string& text) {
  std::vector<std::string> words;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == ' ' || text[i] == '\t') {
      ++i;
      continue;
    }
    std::string word;
    bool quoted = false;
    for (; i < text.size() && (quoted || (text[i] != ' ' && text[i] != '\t')); ++i) {
      if (text[i] == '"')
        quoted = !quoted;
      else
        word += text[i];
    }
    words.push_back(word);
  }
  return words;
}

std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

// One batch line as dosbat's interpreter takes it before it runs anything:
// leading blanks and "@" skipped, then %-expansion. SET lines give the
// variable's name and value, other lines their words.
struct ReadLine {
  std::string setName, setValue;
  std::vector<std::string> words;
  bool unreadable = false;
};

ReadLine ReadBatchLine(std::string_view line, const dosbat::Environment& environment) {
  line = SkipBlanks(line);
  if (line.starts_with('@')) line = SkipBlanks(line.substr(1));
  const std::string expanded = dosbat::expandLine(line, environment, {"tavrin3.bat"});
  const std::string_view text = SkipBlanks(expanded);
  ReadLine result;
  if (dosbat::equalsIgnoringCase(text.substr(0, 4), "SET ")) {
    const std::string_view assignment = text.substr(4);
    const size_t equals = assignment.find('=');
    result.setName = std::string(SkipBlanks(assignment.substr(0, equals)));
    result.setValue = std::string(assignment.substr(equals + 1));
    return result;
  }
  const auto commands = dosbat::parseCommandLine(text);
  if (!commands || commands->size() != 1) {
    result.unreadable = true;
    return result;
  }
  for (const dosbat::Word& word : commands->front().words) result.words.push_back(word.text);
  return result;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) out += fuzz::Shown(word) + " ";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string pgpDirectory = provider.ConsumeRandomLengthString(64);
  const std::string text = provider.ConsumeRandomLengthString(64);
  const std::string text1 = provider.ConsumeRandomLengthString(64);
  const uint8_t choices = provider.ConsumeIntegral<uint8_t>();
  const int16_t withU = choices & 1;
  home_dir = "/home/ann";
  PGP_dir = choices & 2 ? home_dir : pgpDirectory;

  const std::string args = " -es ";
  if (!UnfitText(args, text, text1).empty()) return 0;

  const std::string batch = ComposeBatchText(args, text, text1, 0, 0, 0, 0, 0, withU, 0);
  dosbat::Environment environment;
  environment.set("PATH", "/usr/bin");
  std::vector<std::string> expected{"PGP.EXE", "-es"};
  // A file name that looks like a switch goes as "./-name" (ComposeBatchText).
  if (!text.empty()) expected.push_back(text[0] == '-' || text[0] == '+' ? "./" + text : text);
  if (withU) expected.push_back("-u");
  for (const std::string& word : TypedWords(text1)) expected.push_back(word);

  bool sawProgramLine = false;
  for (size_t start = 0; start < batch.size();) {
    const size_t end = std::min(batch.find('\n', start), batch.size());
    const ReadLine line =
        ReadBatchLine(std::string_view(batch).substr(start, end - start), environment);
    start = end + 1;
    fuzz::Check(!line.unreadable, "every line of the batch reads: " + fuzz::Shown(batch));
    if (line.setName == "PGPPATH")
      fuzz::CheckEqual(line.setValue, PGP_dir, "PGPPATH is PGP's directory");
    if (line.words.empty() || line.words.front() != "PGP.EXE") continue;
    sawProgramLine = true;
    for (const std::string& word : line.words)
      fuzz::Check(word.find('\0') == std::string::npos,
                  "no argument holds a zero byte, which would cut it: " + fuzz::Shown(batch));
    fuzz::Check(line.words == expected, "PGP gets " + Joined(line.words) + "instead of " +
                                            Joined(expected) + "from " + fuzz::Shown(batch));
  }
  fuzz::Check(sawProgramLine, "the batch runs PGP.EXE");
  return 0;
}
