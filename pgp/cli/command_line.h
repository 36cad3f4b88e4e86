#pragma once
// PGP 2.6's command-line grammar: option clusters ("-esta", "-KXA"), letters in
// any case, "-o", "-u" and "-z" with an attached or a separate value, "-k" with
// a sub-command letter and modifiers, "+name[=value]" settings (unique
// prefixes; a boolean without a value means on, with an empty value off),
// everything else a file or user-ID argument, in any order. "-z" may be
// given more than once: the pass phrases are tried in that order. "--" ends
// the options: every word after it is a file or user ID, even one that
// begins with "-" or "+".

#include "base/secret_string.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pgp {

// The settings of PGP's configuration file and "+name=value", defaults first.
struct Settings {
  bool armor = false;
  bool textMode = false;
  bool batchMode = false;
  bool force = false;
  bool clearSig = true;
  bool keepBinary = false;
  bool compress = true;  // off: the data is written uncompressed
  bool showPass = false;
  bool encryptToSelf = false;
  bool interactive = false;  // ask about each key of a key file before adding it
  bool agentCache = false;   // gpg's agent may keep what pgp unlocked (pass_phrase.h)
  int verbose = 1;           // 0 quiet, 1 normal, 2 and 3 more of each step
  // How many marginally or completely trusted introducers make a key valid,
  // and how long a chain of introducers may be: PGP 2.6's defaults. gpg
  // counts no fewer than 2 marginal ones: with 1, gpg is told 2 and a key it
  // finds marginally valid (one marginal introducer) counts as valid.
  int marginalsNeeded = 2;
  int completesNeeded = 1;
  int certDepth = 4;
  std::string armorVersion;    // written as the armour's "Version:" line when set
  std::string versionByte;     // accepted; GnuPG writes current packet versions
  std::string myName;          // default signing key (PGP's +myname)
  std::string comment;         // the armour's "Comment:" line when set
  std::string pager;           // shows eyes-only text on a terminal ("pgp": none)
  std::string displayCharset;  // CHARSET as GnuPG names it (empty: noconv, gpg's own choice)
  std::string textCharset;     // CHARSET as PGP names it, for text-mode messages (printable.h)
  std::string pubRing;         // the public key ring, as named (empty: GnuPG's own)
  std::string secRing;         // the secret key ring, as named (only GnuPG's own works)
};

struct Invocation {
  // Letters of the main switch cluster(s), lower case, without o/u/z values.
  bool encrypt = false, sign = false, conventional = false, wipe = false;
  bool detached = false, eyesOnly = false, preserveName = false, keepSignature = false;
  bool help = false, filter = false;
  bool keyHelp = false;      // "-k" alone: the key commands' usage
  bool armorLetter = false;  // -a itself (alone it armours a file), not +armor
  char keyCommand = 0;       // 'g','a','x','v','c','e','r','s','d' after -k
  std::string keyModifiers;  // further letters of the -k cluster ("c" of -kvc, "s" of -krs)
  bool secretRing = false;   // -kv or -kr named "secring.pgp": your secret keys
  std::optional<std::string> output;     // -o
  std::optional<std::string> localUser;  // -u
  // Each -z, in order; shared by copies of the invocation, so no phrase is
  // ever duplicated
  std::shared_ptr<const std::vector<SecretString>> passPhrases;
  std::vector<std::string> arguments;  // files and user IDs, in order
  Settings settings;

  // Encryption, signing, decryption and -kx write files; the other key
  // commands change the key ring or only show it.
  bool writesFiles() const { return !keyCommand || keyCommand == 'x'; }
  // "-a" alone, without a letter of decryption: armours the file as it is.
  bool armorsFile() const {
    return armorLetter && !encrypt && !sign && !conventional && !keyCommand && !detached &&
           !keepSignature && !preserveName && !eyesOnly;
  }
};

// Parses argv[1..] over the settings of the configuration file; throws
// Failure(BadArgError) with PGP's kind of message.
Invocation parseCommandLine(const std::vector<std::string>& args, const Settings& base = {});

// Applies one "+name[=value]" (without the '+'); throws Failure on an unknown
// or ambiguous name or a bad value.
void applySetting(Settings& settings, const std::string& text);

}  // namespace pgp
