#include "keystore/key_lookup.h"
#include "base/failure.h"
#include "base/printable.h"
#include "cli/config_file.h"
#include "io/output_file.h"
#include "keystore/ring_files.h"
#include "keystore/trust_db.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string_view>

namespace pgp {

// Past this many keys by fingerprint gpg is asked for its whole listing
// instead: it costs no more, and the names stay far below the limit of a
// command line.
constexpr size_t mostNamedKeys = 1000;

namespace {

std::string baseName(const std::string& path) { return path.substr(directoryOf(path).size()); }

bool isDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  std::error_code error;
  const auto current = std::filesystem::current_path(error);
  return error ? path : (current / path).string();
}

bool inPgpDirectory(const std::string& path) {
  const std::string dir = directoryOf(path);
  return dir.empty() || sameFile(dir, pgpDirectory()) || sameFile(dir, ".");
}

// Where the key commands take a key ring among their arguments: -kx after
// the user ID and the key file, -kg none, the others after one argument.
// In filter mode (-f) standard input or output is the key file: -kxf takes
// the ring after the user ID, -kaf first, and -kvf reads its keys from
// standard input alone.
std::optional<size_t> ringArgument(const Invocation& inv) {
  const char command = inv.keyCommand;
  if (!command || command == 'g' || (inv.filter && command == 'v')) return std::nullopt;
  if (inv.filter && (command == 'x' || command == 'a')) return command == 'x' ? 1 : 0;
  return command == 'x' ? 2 : 1;
}

}  // namespace

std::string resolveKeyring(const std::string& name, bool mayCreate) {
  const std::string base = baseName(name);
  if (base.empty() || isDirectory(name))
    throw Failure(BadArgError, "'" + printable(name) + "' is a directory, not a key ring.");
  if (base == "secring.pgp" || base == "secring")
    throw Failure(BadArgError, "'" + printable(name) +
                                   "' is a secret key ring: GnuPG keeps secret keys apart from "
                                   "key rings, and its commands find them there themselves.");
  // The pubring.pgp pgp keeps for other programs (ring_files.h) is GnuPG's own ring.
  const auto kept = [](const std::string& path) {
    return baseName(path) == "pubring.pgp" && inPgpDirectory(path) && isKeptRingFile(path);
  };
  if (isReadableFile(name) && !kept(name)) return absolute(name);
  if (!hasExtension(name) && isReadableFile(name + ".pgp") && !kept(name + ".pgp"))
    return absolute(name + ".pgp");
  for (const char* own : {"pubring.pgp", "pubring", "pubring.kbx", "pubring.gpg"})
    if (base == own && inPgpDirectory(name)) return {};
  if (fileExists(name))  // there, but not readable: say why
    requireReadable(name, FileNotFoundError, "Key ring");
  if (mayCreate) return absolute(hasExtension(name) ? name : name + ".pgp");
  throw Failure(FileNotFoundError, "Key ring '" + printable(name) + "' does not exist.");
}

Invocation withRingsResolved(Invocation inv) {
  const Settings& s = inv.settings;
  if (!s.secRing.empty()) {
    const std::string base = baseName(s.secRing);
    if (!inPgpDirectory(s.secRing) || (base != "secring.pgp" && base != "secring"))
      throw Failure(BadArgError, "+secring='" + printable(s.secRing) +
                                     "': GnuPG keeps your secret keys itself (in PGPPATH), "
                                     "so no other secret key ring can be chosen.");
  }
  const auto at = ringArgument(inv);
  if (!at) return inv;
  std::vector<std::string>& args = inv.arguments;
  // "pgp -kv alice secring.pgp" lists, and -kr removes, secret keys, which
  // GnuPG holds itself: the name selects them, not a file.
  if ((inv.keyCommand == 'v' || inv.keyCommand == 'r') && inv.keyModifiers.empty() &&
      args.size() > *at &&
      (baseName(args[*at]) == "secring.pgp" || baseName(args[*at]) == "secring")) {
    inv.secretRing = true;
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(*at));
    return inv;
  }
  if (args.size() <= *at && !s.pubRing.empty()) args.resize(*at + 1), args[*at] = s.pubRing;
  if (args.size() > *at) {
    args[*at] = resolveKeyring(args[*at], inv.keyCommand == 'a');
    if (args[*at].empty() && args.size() == *at + 1) args.pop_back();
  }
  return inv;
}

KeyLookup::KeyLookup(const GnupgSession& gnupg, const Invocation& invocation) : gnupg_(gnupg) {
  if (!invocation.keyCommand && !invocation.settings.pubRing.empty())
    publicRing_ = resolveKeyring(invocation.settings.pubRing, false);
}

std::string KeyLookup::ringName(const std::string& keyring) const {
  if (!keyring.empty()) return keyring;
  return pgpDirectory() + "/pubring.kbx";
}

std::vector<std::string> KeyLookup::publicRingArguments() const {
  if (publicRing_.empty()) return {};
  return {"--keyring", publicRing_};
}

std::vector<std::string> KeyLookup::keyringArguments(const std::string& keyring) {
  if (keyring.empty()) return {};
  // The trust database is GnuPG's own ring's: checked against another ring,
  // gpg misses your own keys there and fails a command that did its work.
  return {"--no-default-keyring", "--keyring", keyring, "--no-auto-check-trustdb"};
}

std::vector<std::string> KeyLookup::listingArguments(const std::string& keyring, KeyDetail detail,
                                                     const std::vector<std::string>& names) const {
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
  return args;
}

GpgOptions KeyLookup::listingOptions(bool& listed, ColonListingReader& reader) const {
  GpgOptions options = gnupg_.gpgOptions();
  options.verbose = std::min(options.verbose, 1);
  options.onOutput = [&reader, &listed](const char* data, size_t size) {
    listed = true;
    reader.feed(data, size);
  };
  return options;
}

void KeyLookup::checkListing(const GpgResult& result, bool listed,
                             const std::string& keyring) const {
  // gpg exits 2 for an empty or missing keyring, or a name it found no key
  // for; the listing then lacks them.
  if (result.exitCode != 0 && !listed && !result.errors.empty() &&
      result.errors.find("No public key") == std::string::npos &&
      result.errors.find("keybox") == std::string::npos)
    failGpg(result, KeyringViewError, "Cannot read the key ring '" + ringName(keyring) + "'.");
}

void KeyLookup::eachListed(const std::string& keyring, KeyDetail detail,
                           const std::vector<std::string>& names,
                           const std::function<void(Key&)>& onKey) const {
  ColonListingReader reader(onKey);
  bool listed = false;
  const GpgResult result =
      gnupg_.gpg(listingArguments(keyring, detail, names), listingOptions(listed, reader));
  reader.finish();
  checkListing(result, listed, keyring);
}

std::vector<Key> KeyLookup::listKeys(const std::string& keyring, KeyDetail detail,
                                     const std::vector<std::string>& names) const {
  std::vector<Key> keys;
  eachListed(keyring, detail, names, [&keys](Key& key) { keys.push_back(std::move(key)); });
  return keys;
}

PendingKeys::PendingKeys(const KeyLookup& lookup, const std::vector<std::string>& fingerprints,
                         KeyLookup::KeyDetail detail)
    : lookup_(lookup),
      reader_([this](Key& key) { keys_.push_back(std::move(key)); }),
      run_(lookup.listingArguments({}, detail, fingerprints),
           lookup.listingOptions(listed_, reader_)) {}

std::vector<Key> PendingKeys::keys() {
  const GpgResult result = run_.finish();
  requireStarted(result);
  reader_.finish();
  lookup_.checkListing(result, listed_, {});
  return std::move(keys_);
}

std::optional<KeyStoreGuess> KeyLookup::guessFromKeyStore(
    const std::vector<std::string>& patterns) const {
  if (std::any_of(patterns.begin(), patterns.end(), [](const auto& p) { return p.empty(); }))
    return std::nullopt;
  const auto found = keyStoreMatches(patterns, {});
  if (!found) return std::nullopt;
  KeyStoreGuess guess;
  for (size_t p = 0; p < patterns.size(); ++p) {
    const auto first = std::find_if(found->begin(), found->end(),
                                    [p](const KeyboxMatch& match) { return match.selectedBy[p]; });
    if (first == found->end()) return std::nullopt;
    guess.first.push_back(first->fingerprint);
    guess.firstCertifiedByOthers.push_back(first->certifiedByOthers);
  }
  for (const KeyboxMatch& match : *found) guess.candidates.push_back(match.fingerprint);
  return guess;
}

namespace {

// Whether an options file gives any of the options `names`.
bool namesAnyOption(const std::string& optionsFile, std::initializer_list<std::string_view> names) {
  std::ifstream options(optionsFile);
  for (std::string line; std::getline(options, line);) {
    std::istringstream words(line);
    std::string option;
    words >> option;
    if (option.rfind("--", 0) == 0) option.erase(0, 2);
    option = option.substr(0, option.find('='));
    for (const std::string_view name : names)
      if (option == name) return true;
  }
  return false;
}

// Whether an options file makes gpg read key stores other than pubring.kbx.
bool namesOtherKeyStores(const std::string& optionsFile) {
  return namesAnyOption(optionsFile,
                        {"keyring", "primary-keyring", "no-default-keyring", "use-keyboxd"});
}

}  // namespace

std::optional<std::string> KeyLookup::directKeyStore(const std::string& keyring) const {
  // Another key ring, or options that make gpg read others, or a keyboxd:
  // only gpg knows which keys it holds.
  if (!keyring.empty()) return std::nullopt;
  const std::string ring = ringName(keyring);
  const std::string home = directoryOf(ring);
  if (namesOtherKeyStores(home + "gpg.conf") || namesOtherKeyStores(home + "common.conf"))
    return std::nullopt;
  // gpg reads a version's own options file (gpg.conf-2.2, gpg.conf-2) in
  // place of gpg.conf: which one is not guessed here.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(home.empty() ? "." : home, error))
    if (entry.path().filename().string().rfind("gpg.conf-", 0) == 0) return std::nullopt;
  return ring;
}

bool KeyLookup::isDisabled(const std::string& fingerprint) const {
  // gpg's trust database read directly, where gpg reads the key store alone
  // and the home's own trustdb.gpg.
  if (const std::optional<std::string> ring = directKeyStore({});
      ring && fingerprint.size() == 40) {
    const std::string home = directoryOf(*ring);
    if (!namesAnyOption(home + "gpg.conf", {"trustdb-name"}))
      if (const auto disabled = disabledInTrustDb(home + "trustdb.gpg"))
        return disabled->count(fingerprint) > 0;
  }
  for (const Key& key : listKeys({}, KeyDetail::Validity, {fingerprint}))
    if (key.fingerprint == fingerprint) return key.disabled;
  return false;
}

std::optional<std::vector<KeyboxMatch>> KeyLookup::keyStoreMatches(
    const std::vector<std::string>& patterns, const std::string& keyring) const {
  const std::optional<std::string> ring = directKeyStore(keyring);
  if (!ring) return std::nullopt;
  return keyboxMatches(*ring, std::vector<KeyPattern>(patterns.begin(), patterns.end()));
}

namespace {

// gpg's trust database's flag for a disabled key, in its owner-trust value.
constexpr unsigned long disabledFlag = 128;

// The disabled keys' fingerprints in `gpg --export-ownertrust` ("FPR:VALUE:"
// lines and "#" comments).
std::set<std::string> disabledKeys(const std::string& listing) {
  std::set<std::string> disabled;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    const size_t colon = line.find(':');
    if (line.empty() || line[0] == '#' || colon == std::string::npos) continue;
    if (std::strtoul(line.c_str() + colon + 1, nullptr, 10) & disabledFlag)
      disabled.insert(line.substr(0, colon));
  }
  return disabled;
}

}  // namespace

std::optional<std::vector<Key>> KeyLookup::shownFromKeyStore(const std::string& pattern,
                                                             const std::string& keyring) const {
  const std::optional<std::string> ring = directKeyStore(keyring);
  if (!ring) return std::nullopt;
  // The owner-trust values come from gpg while the key store is read; with
  // no trust database no key is disabled.
  std::string ownerTrust;
  std::optional<GpgRun> trust;
  if (::access((directoryOf(*ring) + "trustdb.gpg").c_str(), F_OK) == 0) {
    GpgOptions options = gnupg_.gpgOptions();
    options.verbose = 0;
    options.onOutput = [&ownerTrust](const char* data, size_t size) {
      ownerTrust.append(data, size);
    };
    trust.emplace(std::vector<std::string>{"--no-auto-check-trustdb", "--export-ownertrust"},
                  options);
  }
  std::optional<std::vector<KeyboxKey>> found = keyboxListing(*ring, pattern, std::time(nullptr));
  if (!found) return std::nullopt;
  std::vector<std::string> judged;
  for (const KeyboxKey& listed : *found)
    if (!listed.key) judged.push_back(listed.fingerprint);
  if (judged.size() > mostNamedKeys) return std::nullopt;
  std::map<std::string, Key> fromGpg;
  if (!judged.empty())
    for (Key& key : listKeys({}, KeyDetail::Shown, judged))
      fromGpg.emplace(key.fingerprint, std::move(key));
  if (trust && trust->finish().exitCode != 0) return std::nullopt;
  const std::set<std::string> disabled = disabledKeys(ownerTrust);
  std::vector<Key> keys;
  keys.reserve(found->size());
  for (KeyboxKey& listed : *found) {
    if (listed.key) {
      listed.key->disabled = disabled.count(listed.fingerprint) != 0;
      keys.push_back(std::move(*listed.key));
    } else if (const auto key = fromGpg.find(listed.fingerprint); key != fromGpg.end()) {
      keys.push_back(std::move(key->second));
    }
  }
  return keys;
}

std::optional<std::vector<std::string>> KeyLookup::candidates(
    const std::vector<std::string>& patterns, const std::string& keyring) const {
  if (std::any_of(patterns.begin(), patterns.end(), [](const auto& p) { return p.empty(); }))
    return std::nullopt;
  std::vector<std::string> names;
  if (const auto found = keyStoreMatches(patterns, keyring)) {
    if (found->size() > mostNamedKeys) return std::nullopt;
    for (const KeyboxMatch& match : *found) names.push_back(match.fingerprint);
    return names;
  }
  for (const std::string& pattern : patterns) {
    const auto terms = gpgSearchTerms(pattern);
    if (!terms) return std::nullopt;
    names.insert(names.end(), terms->begin(), terms->end());
  }
  return names;
}

void KeyLookup::eachKeyFor(const std::vector<std::string>& patterns, const std::string& keyring,
                           KeyDetail detail, const std::function<void(Key&)>& onKey) const {
  std::optional<std::vector<std::string>> names = candidates(patterns, keyring);
  if (!names && detail == KeyDetail::Secret) {
    // Every key would be listed, and a secret part costs a question to the
    // agent per key: they are asked about only for the keys that match.
    names.emplace();
    eachListed(keyring, KeyDetail::Validity, {}, [&](Key& key) {
      if (std::any_of(patterns.begin(), patterns.end(),
                      [&key](const std::string& pattern) { return keyMatches(key, pattern); }))
        names->push_back(key.fingerprint);
    });
    if (names->size() > mostNamedKeys) names.reset();
  }
  if (names && names->empty()) return;  // nothing matches: gpg need not be asked
  eachListed(keyring, detail, names ? *names : std::vector<std::string>(), onKey);
}

std::vector<Key> KeyLookup::keysFor(const std::vector<std::string>& patterns,
                                    const std::string& keyring, KeyDetail detail) const {
  std::vector<Key> keys;
  eachKeyFor(patterns, keyring, detail, [&keys](Key& key) { keys.push_back(std::move(key)); });
  return keys;
}

Key KeyLookup::findKey(const std::string& pattern, const std::string& keyring,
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

}  // namespace pgp
