/*
 * Builds a command's Context part by part, starting with the resolved command line.
 */
#include "commands/context.h"

namespace pgp {

Context::Context(const Invocation& inv)
    : CommandSettings(withRingsResolved(inv)),
      Messages(settings),
      GnupgSession(invocation, terminal, settings),
      KeyLookup(*this, invocation) {}

}  // namespace pgp
