// pgp's command line on any argument vector: it is read or refused with
// PGP's "bad arguments" failure, never anything else; file and user-ID
// arguments keep their order and their bytes.
//
// Input: arguments separated by zero bytes (a command line cannot hold one).
#include "fuzz_check.h"
#include "pgp/base/failure.h"
#include "pgp/cli/command_line.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0)
      args.emplace_back();
    else
      args.back() += static_cast<char>(data[i]);
  }
  try {
    const pgp::Invocation invocation = pgp::parseCommandLine(args);
    // The arguments are a subsequence of the command line.
    auto next = args.begin();
    for (const std::string& argument : invocation.arguments) {
      next = std::find(next, args.end(), argument);
      fuzz::Check(next != args.end(), "argument " + fuzz::Shown(argument) + " came from the line");
      ++next;
    }
    fuzz::Check(invocation.settings.verbose >= 0 && invocation.settings.verbose <= 3,
                "verbose is 0 to 3");
  } catch (const pgp::Failure& failure) {
    fuzz::Check(failure.code() == pgp::BadArgError, "a refused line is a bad-arguments failure");
    fuzz::Check(failure.what()[0] != '\0', "a refusal says why");
  }
  return 0;
}
