#pragma once
// What every pgp command works with: its command line and terminal, its
// messages, its gpg session and its keys, each a part of its own that a
// command reaches by the part's names (context.settings, context.say(),
// context.gpg(), context.findKey()).

#include "cli/command_settings.h"
#include "gnupg/session.h"
#include "io/messages.h"
#include "keystore/key_lookup.h"

namespace pgp {

class Context : public CommandSettings, public Messages, public GnupgSession, public KeyLookup {
 public:
  // Resolves the key rings the command line names (withRingsResolved), then
  // starts the parts in that order: the session reads PGPPASSFD first.
  explicit Context(const Invocation& invocation);
};

}  // namespace pgp
