// dosbat's %-expansion and line parser on any batch line, with variables and
// batch arguments taken from the input: a line without "%" expands to itself,
// and a parsed line is commands of at least one word each, whose echo text
// marks where every word ends.
//
// Input: up to 4 variables (name, value), up to 3 arguments, then the line.
#include "dosbat/command_line.hpp"
#include "dosbat/environment.hpp"
#include "fuzz_check.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  dosbat::Environment environment;
  for (int i = provider.ConsumeIntegralInRange(0, 4); i > 0; --i) {
    const std::string name = provider.ConsumeRandomLengthString(8);
    environment.set(name, provider.ConsumeRandomLengthString(16));
  }
  std::vector<std::string> arguments{"tavrin3.bat"};
  for (int i = provider.ConsumeIntegralInRange(0, 3); i > 0; --i)
    arguments.push_back(provider.ConsumeRandomLengthString(16));
  const std::string line = provider.ConsumeRemainingBytesAsString();

  const std::string expanded = dosbat::expandLine(line, environment, arguments);
  if (line.find('%') == std::string::npos)
    fuzz::CheckEqual(expanded, line, "a line without % expands to itself");

  const auto commands = dosbat::parseCommandLine(expanded);
  if (!commands) return 0;
  for (const dosbat::Command& command : *commands) {
    fuzz::Check(!command.words.empty(), "every command of a line has a word");
    size_t previous = 0;
    for (const dosbat::Word& word : command.words) {
      fuzz::Check(word.echoTextEnd >= previous && word.echoTextEnd <= command.echoText.size(),
                  "words end in order within the echo text");
      previous = word.echoTextEnd;
    }
    for (const dosbat::Redirection& redirection : command.redirections)
      fuzz::Check(!redirection.file.empty() || expanded.find('"') != std::string::npos,
                  "a redirection names a file");
  }
  return 0;
}
