#pragma once
// What every pgp command works with: the parsed command line, the terminal,
// the pass phrase sources, gpg's home directory and the keys gpg holds.

#include "command_line.h"
#include "exit_codes.h"
#include "gpg_runner.h"
#include "keybox.h"
#include "keyring.h"
#include "pass_phrase.h"
#include "terminal.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pgp {

// The keys the key store names for some patterns, by fingerprint.
struct KeyStoreGuess {
  std::vector<std::string> first;       // for each pattern, the first key it selects
  std::vector<std::string> candidates;  // every key one of them selects, in key ring order
};

class Context {
  // The command line with its key ring names resolved (ringArgument): first,
  // so that the references below can refer to it.
  const Invocation resolved_;

 public:
  explicit Context(const Invocation& invocation);
  // A command that ended before it waited for a gpg run that may have
  // unlocked a key still makes gpg's agent forget it.
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  const Invocation& invocation = resolved_;
  const Settings& settings = resolved_.settings;
  Terminal terminal;
  PassPhrases passPhrases;

  // gpg's home: PGPPATH, else gpg's own default (left to gpg).
  const std::string& homeDir() const { return homeDir_; }
  // The public keyring's name for listings ("Key ring: '...'").
  std::string ringName(const std::string& keyring) const;
  // The key ring +pubring names for encryption, decryption and signature
  // checks (empty: GnuPG's own); recipients are looked up there alone, your
  // own keys in GnuPG's, and gpg reads both ("--keyring FILE").
  const std::string& publicRing() const { return publicRing_; }
  std::vector<std::string> publicRingArguments() const;
  GpgOptions gpgOptions() const;
  // "--no-default-keyring --keyring FILE" when a keyring is named.
  static std::vector<std::string> keyringArguments(const std::string& keyring);

  // Runs gpg; a gpg that cannot be started ends the command, and so does a
  // pass phrase gpg asked for and nobody could give (NoBatch).
  GpgResult gpg(const std::vector<std::string>& arguments, const GpgOptions& options) const;
  // The same in two steps, so that other work runs while gpg does: gpg
  // started, then waited for (ending the command as gpg() does). A run that
  // may be asked for a pass phrase gets the given one on a pipe of its own
  // (GpgOptions::givenOnPipe), and unless +agentcache is on, gpg's agent
  // forgets the home's unlocked keys before it starts and after it ends
  // (pass_phrase.h).
  std::unique_ptr<GpgRun> startGpg(const std::vector<std::string>& arguments,
                                   const GpgOptions& options) const;
  GpgResult finished(GpgRun& run) const;
  // Runs gpg for work that needs a pass phrase (see PassPhrases): after a
  // wrong one typed at the terminal the user types it again, and the work
  // starts afresh: restart first undoes what the failed try wrote and says
  // whether the input can be read again (a named pipe or a piped standard
  // input cannot: the first try is then the only one).
  GpgResult gpgWithRetries(const std::vector<std::string>& arguments, const GpgOptions& options,
                           const std::function<bool()>& restart = {}) const;
  // What a key listing tells besides the keys and their user IDs.
  enum class KeyDetail {
    Shown,       // what PGP's listing shows; gpg skips its trust database
    Validity,    // how far each key is certified
    Secret,      // which have a secret part: a question to gpg's agent per key
    Signatures,  // the signatures on each user ID, checked (-kc)
  };
  // The keys of names (gpg's search terms; none: every key), in key ring order.
  std::vector<Key> listKeys(const std::string& keyring, KeyDetail detail,
                            const std::vector<std::string>& names = {}) const;
  // The one place keys are looked up: the keys that may match any of
  // patterns by PGP 2.x's rules (an empty pattern matches every key), in key
  // ring order, with validity. gpg is asked for as few as its own search can
  // narrow them to (gpgSearchTerms), so the cost of a lookup does not grow
  // with the key ring; matchingKeys then applies PGP's exact rule.
  std::vector<Key> keysFor(const std::vector<std::string>& patterns, const std::string& keyring,
                           KeyDetail detail = KeyDetail::Validity) const;
  // The same, each key handed out as gpg lists it (a listing of any size).
  void eachKeyFor(const std::vector<std::string>& patterns, const std::string& keyring,
                  KeyDetail detail, const std::function<void(Key&)>& onKey) const;
  // The first key matching pattern, with its secret part when needSecret
  // (PGP 2.x's rule); Failure(NonexistKeyError) when none.
  Key findKey(const std::string& pattern, const std::string& keyring,
              bool needSecret = false) const;

  // PGP's informational lines, on standard error so standard output stays
  // the data (listings, eyes-only text); silent with +verbose=0. Control
  // characters in them are shown escaped.
  void say(const std::string& text) const;
  // A warning, shown whatever +verbose says.
  void warn(const std::string& text) const;

  // What the key store read directly says, without asking gpg: the first
  // key each of patterns selects (what gpg's listing will most likely
  // confirm) and every key they select. nullopt when the key store cannot be
  // read so, or a pattern selects none there.
  std::optional<KeyStoreGuess> guessFromKeyStore(const std::vector<std::string>& patterns) const;

  // The keys pattern selects (empty: every key) as a listing shows them
  // (KeyDetail::Shown), in key ring order, read from the key store directly:
  // gpg is asked only about keys whose revocation or expiry needs its
  // judgement (keyblock.h), and for its trust database's disabled flags.
  // nullopt when the key store cannot be read so.
  std::optional<std::vector<Key>> shownFromKeyStore(const std::string& pattern,
                                                    const std::string& keyring) const;

  // What to ask gpg about so that it lists every key patterns can match and
  // few others: the fingerprints of the matching keys of the key store, else
  // gpg's search terms; nullopt when every key must be listed.
  std::optional<std::vector<std::string>> candidates(const std::vector<std::string>& patterns,
                                                     const std::string& keyring) const;

 private:
  friend class PendingKeys;
  std::vector<std::string> listingArguments(const std::string& keyring, KeyDetail detail,
                                            const std::vector<std::string>& names) const;
  GpgOptions listingOptions(bool& listed, ColonListingReader& reader) const;
  void checkListing(const GpgResult& result, bool listed, const std::string& keyring) const;
  // The fingerprints of the keys patterns select in the key store read
  // directly (keybox.h), when gpg reads that one alone.
  // The key store gpg reads alone for keyring, when it can be read directly.
  std::optional<std::string> directKeyStore(const std::string& keyring) const;
  std::optional<std::vector<KeyboxMatch>> keyStoreMatches(const std::vector<std::string>& patterns,
                                                          const std::string& keyring) const;
  void eachListed(const std::string& keyring, KeyDetail detail,
                  const std::vector<std::string>& names,
                  const std::function<void(Key&)>& onKey) const;
  // Whether the work of a run with these options may unlock a secret key
  // that gpg's agent is then to forget.
  bool mayUnlock(const GpgOptions& options) const;
  void forgetUnlocked() const;
  std::string homeDir_;
  std::string publicRing_;
  mutable std::set<const GpgRun*> unlocking_;   // started, not yet finished
  mutable std::set<const GpgRun*> announcing_;  // of those, decryptions (GpgOptions)
};

// The key ring a name selects, as PGP 2.6 took it: a file of that name (a
// name without a directory in the current directory), else the name with
// ".pgp" added; "pubring.pgp" (or "pubring", "pubring.kbx", "pubring.gpg")
// in the current or PGP's directory is GnuPG's own key ring (""), unless such
// a file is there. A ring that does not exist is refused, unless mayCreate
// (keys are added to it): it is then made where it is named, never in PGP's
// directory by chance. "secring.pgp" is refused: GnuPG keeps secret keys
// apart from key rings. Throws Failure(FileNotFoundError or BadArgError).
std::string resolveKeyring(const std::string& name, bool mayCreate);

// A listing of keys by fingerprint, started at once and read when keys() is
// called, so that the work it is to confirm runs meanwhile.
class PendingKeys {
 public:
  PendingKeys(const Context& context, const std::vector<std::string>& fingerprints,
              Context::KeyDetail detail);
  std::vector<Key> keys();

 private:
  const Context& context_;
  std::vector<Key> keys_;
  bool listed_ = false;
  ColonListingReader reader_;
  GpgRun run_;
};

// gpg failed: its own last message, then ours, with the command's exit code.
[[noreturn]] void failGpg(const GpgResult& result, ExitCode code, const std::string& message);

}  // namespace pgp
