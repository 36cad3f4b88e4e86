#pragma once
// The keys a command works with: the key rings it names, and the keys gpg
// holds there, looked up by PGP 2.x's rules and read directly from the key
// store where that is faster.

#include "cli/command_line.h"
#include "gnupg/session.h"
#include "keystore/keybox.h"
#include "keystore/keyring.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pgp {

// The keys the key store names for some patterns, by fingerprint.
struct KeyStoreGuess {
  std::vector<std::string> first;       // for each pattern, the first key it selects
  std::vector<std::string> candidates;  // every key one of them selects, in key ring order
  // for each first key: whether a key other than its own certified it
  // (keyblock.h's certifiedByAnotherKey), so that it may be valid by introducers
  std::vector<bool> firstCertifiedByOthers;
};

class KeyLookup {
 public:
  // +pubring's ring is resolved for commands that are not key commands.
  KeyLookup(const GnupgSession& gnupg, const Invocation& invocation);
  KeyLookup(const KeyLookup&) = delete;
  KeyLookup& operator=(const KeyLookup&) = delete;

  // The public keyring's name for listings ("Key ring: '...'").
  std::string ringName(const std::string& keyring) const;
  // The key ring +pubring names for encryption, decryption and signature
  // checks (empty: GnuPG's own); recipients are looked up there alone, your
  // own keys in GnuPG's, and gpg reads both ("--keyring FILE").
  const std::string& publicRing() const { return publicRing_; }
  std::vector<std::string> publicRingArguments() const;
  // "--no-default-keyring --keyring FILE" when a keyring is named.
  static std::vector<std::string> keyringArguments(const std::string& keyring);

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

  // Whether the user disabled the key of fingerprint (upper-case hex): read
  // from gpg's trust database directly where gpg reads the key store alone
  // (trust_db.h), else from gpg's listing of the key.
  bool isDisabled(const std::string& fingerprint) const;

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
  // The key store gpg reads alone for keyring, when it can be read directly.
  std::optional<std::string> directKeyStore(const std::string& keyring) const;
  // The keys patterns select in the key store read directly (keybox.h),
  // when gpg reads that one alone.
  std::optional<std::vector<KeyboxMatch>> keyStoreMatches(const std::vector<std::string>& patterns,
                                                          const std::string& keyring) const;
  void eachListed(const std::string& keyring, KeyDetail detail,
                  const std::vector<std::string>& names,
                  const std::function<void(Key&)>& onKey) const;
  const GnupgSession& gnupg_;
  std::string publicRing_;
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

// The invocation with its key ring argument (or +pubring's ring, for a key
// command given none) resolved; GnuPG's own key ring is no argument at all.
// +secring may name only PGP's own secret key ring (Failure(BadArgError)).
Invocation withRingsResolved(Invocation invocation);

// A listing of keys by fingerprint, started at once and read when keys() is
// called, so that the work it is to confirm runs meanwhile.
class PendingKeys {
 public:
  PendingKeys(const KeyLookup& lookup, const std::vector<std::string>& fingerprints,
              KeyLookup::KeyDetail detail);
  std::vector<Key> keys();

 private:
  const KeyLookup& lookup_;
  std::vector<Key> keys_;
  bool listed_ = false;
  ColonListingReader reader_;
  GpgRun run_;
};

}  // namespace pgp
