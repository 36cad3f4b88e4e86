#pragma once
// The plaintext's way to the user after a decryption: into its file, or on
// the screen for your eyes only.

#include "commands/context.h"

#include <functional>
#include <string>

namespace pgp {

class OutputFile;

// Shows the plaintext for your eyes only (-m, or the sender's "_CONSOLE"
// name), taking it from output when that holds it; else moves output into
// place, under the stored name with -p, after beforeCommit was given that
// final name. False when it was shown.
bool deliverPlaintext(const Context& context, OutputFile* output, std::string screenText,
                      const std::string& storedName, const std::string& input,
                      const std::function<void(const std::string&)>& beforeCommit = {});

}  // namespace pgp
