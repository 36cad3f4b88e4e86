#pragma once
// The commands of pgp, each carried out with gpg. Each throws Failure with
// PGP 2.6's exit code and a one-line message when it cannot do its work.

#include "commands/context.h"

#include <optional>

namespace pgp {

void encryptOrSign(const Context& context);    // -e, -s, -es, -c with w t a m b; -a alone
void decryptOrVerify(const Context& context);  // a file with none or any of p m b d
void keyCommand(const Context& context);       // -kg -ka -kx -kv -kvc -kc -ke -kr -ks -krs -kd

// Adds the keys of a key file ("-": standard input) to keyring (empty:
// GnuPG's own) with gpg. With +interactive each key is shown and asked about
// first, as PGP 2.6 asked, and only those answered yes are added; nullopt
// when none were. gpg's result otherwise, for the caller to judge.
std::optional<GpgResult> importKeyFile(const Context& context, const std::string& file,
                                       const std::string& keyring);

}  // namespace pgp
