#pragma once
// Decryption with -b: the plaintext, and its signature in a file of its own.

#include "commands/context.h"

#include <string>

namespace pgp {

// The exit code of a decryption of input that cannot go on: DecrError when
// it is conventionally encrypted, RsaDecrError otherwise.
ExitCode decryptionCode(const std::string& input);

// True when input is a clear-signed file, whose signature is separate text.
bool isClearSigned(const std::string& input);

// Decrypts input, writes its signature beside the plaintext and checks it.
void decryptSeparatingSignature(const Context& context, const std::string& input);

}  // namespace pgp
