#pragma once
// What the decryption commands share: gpg's verdicts put as PGP 2.6 put them,
// and the plaintext's way to the user.

#include "context.h"

#include <string>

namespace pgp {

class OutputFile;

// PGP 2.6's report of a signature gpg checked; false when it is not good.
bool reportSignature(const Context& context, const GpgResult& result);
// Why gpg could not decrypt, with the exit code that says it.
[[noreturn]] void reportDecryptFailure(const Context& context, const GpgResult& result);

// Shows the plaintext for your eyes only (-m, or the sender's "_CONSOLE"
// name), taking it from output when that holds it; else moves output into
// place, under the stored name with -p. False when it was shown.
bool deliverPlaintext(const Context& context, OutputFile* output, std::string screenText,
                      const std::string& storedName, const std::string& input);

// The exit code of a decryption of input that cannot go on: DecrError when
// it is conventionally encrypted, RsaDecrError otherwise.
ExitCode decryptionCode(const std::string& input);

// Decryption with -b: the plaintext, and its signature in a file of its own.
void decryptSeparatingSignature(const Context& context, const std::string& input);

}  // namespace pgp
