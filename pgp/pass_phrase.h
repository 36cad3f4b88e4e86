#pragma once
// Where a pass phrase comes from, in PGP 2.6's order: -z on the command
// line, one line from the descriptor PGPPASSFD names, the PGPPASS variable.
// Without any of them the terminal is used: pgp asks itself when +showpass
// wants the typing shown, otherwise GnuPG's pinentry asks on the same terminal.

#include "command_line.h"
#include "terminal.h"

#include <optional>
#include <string>

namespace pgp {

struct PassPhraseChoice {
  std::optional<std::string> phrase;  // handed to gpg through a pipe
  bool pinentryMayAsk = false;        // no phrase: gpg's pinentry may ask on the terminal
};

class PassPhrases {
 public:
  PassPhrases(const Invocation& invocation, const Terminal& terminal)
      : invocation_(invocation), terminal_(terminal) {}

  PassPhraseChoice forSecretKey() const;
  PassPhraseChoice forConventional() const;

 private:
  std::optional<std::string> given() const;
  const Invocation& invocation_;
  const Terminal& terminal_;
};

}  // namespace pgp
