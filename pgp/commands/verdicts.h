#pragma once
// What the decryption commands say of gpg's work: its verdicts on a
// signature and on a decryption, put as PGP 2.6 put them.

#include "commands/context.h"

#include <string>

namespace pgp {

// PGP 2.6's verdict on a signature gpg checked in signedFile, with the
// signer's user ID and the date it was made (a bad one cannot be dated when
// the file is encrypted), and its warnings about the signer's key; false
// when it is not good.
bool reportSignature(const Context& context, const GpgResult& result, const std::string& signedFile,
                     bool encrypted);
// Why gpg could not decrypt, with the exit code that says it.
[[noreturn]] void reportDecryptFailure(const Context& context, const GpgResult& result);

}  // namespace pgp
