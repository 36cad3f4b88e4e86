#pragma once
// Where a pass phrase comes from, in PGP 2.6's order: -z on the command
// line (each -z given, tried in turn), else one line from the descriptor
// PGPPASSFD names, else the PGPPASS variable. Without any of them pgp asks
// on its terminal itself, when gpg asks for one (never under +batchmode).
// gpg's agent never shows a pinentry for pgp, so closing the console window
// at the prompt ends everything at once.
//
// Each run of gpg is answered with one given pass phrase, for every key it
// asks about (a message encrypted to several of one's keys opens with the
// pass phrase of any of them); when gpg finds it wrong the work starts again
// with the next one. Key generation (-kg) and key signing (-ks) take none
// given: their pass phrases are always typed at the terminal, as PGP 2.6
// asked them (typedOnly). When all given ones were wrong, pgp says so and asks on
// its terminal, as it does without any; under +batchmode or without a
// terminal the command fails as with a wrong pass phrase. A pass phrase
// typed at the terminal may be typed again, up to three tries, as PGP 2.6
// allowed.
//
// gpg's agent keeps nothing pgp unlocked, unless +agentcache asks it to:
// before and after work that may unlock a secret key it is made to forget
// the pass phrases of the home's protected secret keys
// (forgetUnlockedKeys), so that a pass phrase it still holds from earlier
// use never stands in for the one pgp was given or asked for, and none
// stays usable by later programs; conventional encryption's pass phrase
// never enters its cache (GpgOptions::agentCache).
//
// Every pass phrase is held as a SecretString, from where it comes in to
// gpg's command pipe. PGPPASS is taken out of pgp's environment as soon as
// pgp starts: its text is overwritten where the system keeps it (so that
// /proc/PID/environ no longer shows it) and the variable unset, so neither
// pgp's environment nor that of a program it starts holds it.

#include "cli/command_line.h"
#include "cli/terminal.h"
#include "gnupg/gpg_runner.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pgp {

// What a new pass phrase is for, when gpg asks for one; an existing key's
// pass phrase and that of a file to decrypt are asked once, a new one twice.
enum class NewPassPhrase { None, Conventional, Key };

class PassPhrases {
 public:
  PassPhrases(const Invocation& invocation, const Terminal& terminal);

  // gpg's answerer for a command: pass phrases as above, the scripted
  // answers (question keyword -> answer) for other questions, none for the rest.
  GpgAnswer answers(NewPassPhrase kind = NewPassPhrase::None,
                    std::map<std::string, std::string> scripted = {}) const;
  // The pass phrases given: each -z in order, else PGPPASSFD's line, else
  // PGPPASS; empty when none is.
  std::vector<const SecretString*> given() const;
  // The given pass phrase of this try, for gpg's pass phrase pipe; null
  // when every given one was tried (gpg's questions are then answered by
  // answers(), which asks on the terminal).
  const SecretString* forPipe() const;
  // After gpg found a pass phrase wrong: true when there is another to try
  // (the next one given, or one typed at the terminal, which it says so).
  bool mayTryAgain() const;
  // From now on no given pass phrase is used: each is typed at the
  // terminal (key generation and key signing).
  void typedOnly() const { typedOnly_ = true; }
  // Takes PGPPASSFD's line before anything else reads that descriptor
  // (standard input in filter mode).
  static void readDescriptorFirst();

 private:
  std::optional<SecretString> ask(const GpgPrompt& prompt, NewPassPhrase made) const;
  const Invocation& invocation_;
  const Terminal& terminal_;
  mutable bool typedOnly_ = false;
  mutable size_t round_ = 0;  // the given pass phrase gpg is answered with
  mutable bool givenLast_ = false;
  mutable int typed_ = 0;  // pass phrases typed at the terminal so far
  mutable bool typedLast_ = false;
};

// Makes gpg's agent of the home directory `home` (gpg's --homedir when
// homeOption is not empty) forget the pass phrases it holds for the
// home's protected secret keys (the keys of private-keys-v1.d, by keygrip).
// Keys without a pass phrase, and a home without secret keys, need no
// agent; an agent that is not running holds nothing.
void forgetUnlockedKeys(const std::string& home, const std::string& homeOption);

}  // namespace pgp
