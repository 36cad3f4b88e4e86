#include "context.h"

#include "failure.h"
#include "printable.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace pgp {

Context::Context(const Invocation& inv)
    : invocation(inv), settings(inv.settings), terminal(inv.settings), passPhrases(inv, terminal) {
  if (const char* path = std::getenv("PGPPATH"); path && *path) homeDir_ = path;
}

std::string Context::ringName(const std::string& keyring) const {
  if (!keyring.empty()) return keyring;
  std::string home = homeDir_;
  if (home.empty()) {
    if (const char* gnupgHome = std::getenv("GNUPGHOME"); gnupgHome && *gnupgHome)
      home = gnupgHome;
    else if (const char* user = std::getenv("HOME"))
      home = std::string(user) + "/.gnupg";
  }
  return home + "/pubring.kbx";
}

GpgOptions Context::gpgOptions() const {
  GpgOptions options;
  options.homeDir = homeDir_;
  options.verbose = settings.verbose;
  return options;
}

std::vector<std::string> Context::keyringArguments(const std::string& keyring) {
  if (keyring.empty()) return {};
  return {"--no-default-keyring", "--keyring", keyring};
}

GpgResult Context::gpg(const std::vector<std::string>& arguments, const GpgOptions& options) const {
  GpgResult result = runGpg(arguments, options);
  if (!result.started)
    throw Failure(InvalidFileError,
                  "Cannot run GnuPG (" + result.errors + "); is the gnupg package installed?");
  if (result.passPhraseRefused && result.exitCode != 0)
    throw Failure(NoBatch,
                  "A pass phrase is needed: give it with -z, PGPPASSFD or PGPPASS, "
                  "or run without +batchmode on a terminal.");
  return result;
}

GpgResult Context::gpgWithRetries(const std::vector<std::string>& arguments,
                                  const GpgOptions& options,
                                  const std::function<void()>& restart) const {
  while (true) {
    GpgResult result = gpg(arguments, options);
    if (!result.badPassPhrase() || !passPhrases.mayTryAgain()) return result;
    if (restart) restart();
  }
}

void Context::eachListed(const std::string& keyring, KeyDetail detail,
                         const std::vector<std::string>& names,
                         const std::function<void(Key&)>& onKey) const {
  std::vector<std::string> args = keyringArguments(keyring);
  args.insert(args.end(), {"--with-colons", "--fixed-list-mode"});
  switch (detail) {
    case KeyDetail::Shown:
      // Validity is not shown: gpg need not look up its trust database.
      args.insert(args.end(), {"--fast-list-mode", "--trust-model", "always", "--list-keys"});
      break;
    case KeyDetail::Validity: args.push_back("--list-keys"); break;
    case KeyDetail::Secret: args.insert(args.end(), {"--with-secret", "--list-keys"}); break;
    case KeyDetail::Signatures: args.push_back("--check-sigs"); break;
  }
  if (!names.empty()) args.push_back("--");
  args.insert(args.end(), names.begin(), names.end());
  GpgOptions options = gpgOptions();
  options.verbose = std::min(options.verbose, 1);
  ColonListingReader reader(onKey);
  bool listed = false;
  options.onOutput = [&reader, &listed](const char* data, size_t size) {
    listed = true;
    reader.feed(data, size);
  };
  const GpgResult result = gpg(args, options);
  reader.finish();
  // gpg exits 2 for an empty or missing keyring, or a name it found no key
  // for; the listing then lacks them.
  if (result.exitCode != 0 && !listed && !result.errors.empty() &&
      result.errors.find("No public key") == std::string::npos &&
      result.errors.find("keybox") == std::string::npos)
    failGpg(result, KeyringViewError, "Cannot read the key ring '" + ringName(keyring) + "'.");
}

std::vector<Key> Context::listKeys(const std::string& keyring, KeyDetail detail,
                                   const std::vector<std::string>& names) const {
  std::vector<Key> keys;
  eachListed(keyring, detail, names, [&keys](Key& key) { keys.push_back(std::move(key)); });
  return keys;
}

void Context::eachKeyFor(const std::vector<std::string>& patterns, const std::string& keyring,
                         KeyDetail detail, const std::function<void(Key&)>& onKey) const {
  std::vector<std::string> names;
  bool everyKey = false;
  for (const std::string& pattern : patterns) {
    const auto terms = gpgSearchTerms(pattern);
    everyKey = everyKey || !terms;
    if (terms) names.insert(names.end(), terms->begin(), terms->end());
  }
  if (everyKey) names.clear();
  if (everyKey && detail == KeyDetail::Secret) {
    // gpg cannot narrow one of them down, and secret parts cost a question
    // to the agent per key: they are asked about only for the keys that match.
    eachListed(keyring, KeyDetail::Validity, {}, [&](Key& key) {
      if (std::any_of(patterns.begin(), patterns.end(),
                      [&key](const std::string& pattern) { return keyMatches(key, pattern); }))
        names.push_back(key.fingerprint);
    });
    if (names.empty()) return;
  }
  eachListed(keyring, detail, names, onKey);
}

std::vector<Key> Context::keysFor(const std::vector<std::string>& patterns,
                                  const std::string& keyring, KeyDetail detail) const {
  std::vector<Key> keys;
  eachKeyFor(patterns, keyring, detail, [&keys](Key& key) { keys.push_back(std::move(key)); });
  return keys;
}

Key Context::findKey(const std::string& pattern, const std::string& keyring,
                     bool needSecret) const {
  if (isBadKeyId(pattern))
    throw Failure(NonexistKeyError, "Bad key ID '" + printable(pattern) +
                                        "': \"0x\" must be followed by hex digits.");
  const std::vector<Key> keys = keysFor({pattern}, keyring, KeyDetail::Secret);
  for (const Key* key : matchingKeys(keys, pattern))
    if (!needSecret || key->hasSecret) return *key;
  throw Failure(NonexistKeyError, std::string(needSecret ? "Secret key" : "Key") +
                                      " matching userid '" + printable(pattern) +
                                      "' not found in key ring '" + printable(ringName(keyring)) +
                                      "'.");
}

void Context::say(const std::string& text) const {
  if (settings.verbose > 0) warn(text);
}

void Context::warn(const std::string& text) const {
  std::fprintf(stderr, "%s\n", printableLines(text).c_str());
}

void failGpg(const GpgResult& result, ExitCode code, const std::string& message) {
  const std::string gpgMessage = result.lastError();
  if (!gpgMessage.empty())
    std::fprintf(stderr, "gpg: %s\n", printableLines(gpgMessage).c_str());
  else if (result.exitCode < 0)  // killed: gpg could say nothing, so pgp names the cause
    std::fprintf(stderr, "GnuPG was killed before it finished.\n");
  else if (result.exitCode > 0)
    std::fprintf(stderr, "GnuPG ended with exit code %d and no message.\n", result.exitCode);
  throw Failure(code, message);
}

}  // namespace pgp
