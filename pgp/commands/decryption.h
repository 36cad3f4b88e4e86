#pragma once
// What the decryption commands share: gpg's verdicts put as PGP 2.6 put them,
// and the plaintext's way to the user.

#include "commands/context.h"

#include <functional>
#include <string>

namespace pgp {

class OutputFile;

// PGP 2.6's verdict on a signature gpg checked in signedFile, with the
// signer's user ID and the date it was made (a bad one cannot be dated when
// the file is encrypted); false when it is not good.
bool reportSignature(const Context& context, const GpgResult& result, const std::string& signedFile,
                     bool encrypted);
// Why gpg could not decrypt, with the exit code that says it.
[[noreturn]] void reportDecryptFailure(const Context& context, const GpgResult& result);

// Shows the plaintext for your eyes only (-m, or the sender's "_CONSOLE"
// name), taking it from output when that holds it; else moves output into
// place, under the stored name with -p, after beforeCommit was given that
// final name. False when it was shown.
bool deliverPlaintext(const Context& context, OutputFile* output, std::string screenText,
                      const std::string& storedName, const std::string& input,
                      const std::function<void(const std::string&)>& beforeCommit = {});

// The exit code of a decryption of input that cannot go on: DecrError when
// it is conventionally encrypted, RsaDecrError otherwise.
ExitCode decryptionCode(const std::string& input);

// Decryption with -b: the plaintext, and its signature in a file of its own.
void decryptSeparatingSignature(const Context& context, const std::string& input);

}  // namespace pgp
