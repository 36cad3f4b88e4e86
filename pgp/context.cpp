#include "context.h"

#include "config_file.h"
#include "failure.h"
#include "keybox.h"
#include "output_file.h"
#include "printable.h"
#include "ring_files.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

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

// The invocation with its key ring argument (or +pubring's ring, for a key
// command given none) resolved; GnuPG's own key ring is no argument at all.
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

Context::Context(const Invocation& inv)
    : resolved_(withRingsResolved(inv)), terminal(settings), passPhrases(invocation, terminal) {
  PassPhrases::readDescriptorFirst();
  if (const char* path = std::getenv("PGPPATH"); path && *path) homeDir_ = path;
  if (!invocation.keyCommand && !settings.pubRing.empty())
    publicRing_ = resolveKeyring(settings.pubRing, false);
}

Context::~Context() {
  if (!unlocking_.empty()) forgetUnlocked();
}

bool Context::mayUnlock(const GpgOptions& options) const {
  return options.answer && !options.unlocksNoKey && !settings.agentCache;
}

void Context::forgetUnlocked() const { forgetUnlockedKeys(pgpDirectory(), homeDir_); }

std::string Context::ringName(const std::string& keyring) const {
  if (!keyring.empty()) return keyring;
  return pgpDirectory() + "/pubring.kbx";
}

std::vector<std::string> Context::publicRingArguments() const {
  if (publicRing_.empty()) return {};
  return {"--keyring", publicRing_};
}

GpgOptions Context::gpgOptions() const {
  GpgOptions options;
  options.homeDir = homeDir_;
  options.verbose = settings.verbose;
  options.agentCache = settings.agentCache;
  return options;
}

std::vector<std::string> Context::keyringArguments(const std::string& keyring) {
  if (keyring.empty()) return {};
  // The trust database is GnuPG's own ring's: checked against another ring,
  // gpg misses your own keys there and fails a command that did its work.
  return {"--no-default-keyring", "--keyring", keyring, "--no-auto-check-trustdb"};
}

namespace {

void requireStarted(const GpgResult& result) {
  if (!result.started)
    throw Failure(InvalidFileError,
                  "Cannot run GnuPG (" + result.errors + "); is the gnupg package installed?");
}

}  // namespace

std::unique_ptr<GpgRun> Context::startGpg(const std::vector<std::string>& arguments,
                                          const GpgOptions& options) const {
  // +charset: the character set of gpg's own messages and the user IDs in them.
  std::vector<std::string> withCharset;
  if (!settings.displayCharset.empty()) {
    withCharset = {"--display-charset", settings.displayCharset};
    withCharset.insert(withCharset.end(), arguments.begin(), arguments.end());
  }
  GpgOptions run = options;
  if (options.givenOnPipe && options.answer) run.passPhrase = passPhrases.forPipe();
  const bool unlocks = mayUnlock(options);
  if (unlocks) forgetUnlocked();
  auto started = std::make_unique<GpgRun>(withCharset.empty() ? arguments : withCharset, run);
  if (unlocks) unlocking_.insert(started.get());
  if (unlocks && options.keysAnnounced) announcing_.insert(started.get());
  if (options.output) options.output->sweepLeftovers();
  return started;
}

GpgResult Context::finished(GpgRun& run) const {
  const bool announced = announcing_.erase(&run) > 0;
  GpgResult result = run.finish();
  if (unlocking_.erase(&run) && (!announced || result.hasStatus("ENC_TO"))) forgetUnlocked();
  requireStarted(result);
  if (result.passPhraseRefused && result.exitCode != 0)
    throw Failure(NoBatch,
                  "A pass phrase is needed: give it with -z, PGPPASSFD or PGPPASS, "
                  "or run without +batchmode on a terminal.");
  return result;
}

GpgResult Context::gpg(const std::vector<std::string>& arguments, const GpgOptions& options) const {
  return finished(*startGpg(arguments, options));
}

GpgResult Context::gpgWithRetries(const std::vector<std::string>& arguments,
                                  const GpgOptions& options,
                                  const std::function<bool()>& restart) const {
  while (true) {
    GpgResult result = gpg(arguments, options);
    if (!result.badPassPhrase() || !passPhrases.mayTryAgain()) return result;
    if (restart && !restart()) return result;
  }
}

std::vector<std::string> Context::listingArguments(const std::string& keyring, KeyDetail detail,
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

GpgOptions Context::listingOptions(bool& listed, ColonListingReader& reader) const {
  GpgOptions options = gpgOptions();
  options.verbose = std::min(options.verbose, 1);
  options.onOutput = [&reader, &listed](const char* data, size_t size) {
    listed = true;
    reader.feed(data, size);
  };
  return options;
}

void Context::checkListing(const GpgResult& result, bool listed, const std::string& keyring) const {
  // gpg exits 2 for an empty or missing keyring, or a name it found no key
  // for; the listing then lacks them.
  if (result.exitCode != 0 && !listed && !result.errors.empty() &&
      result.errors.find("No public key") == std::string::npos &&
      result.errors.find("keybox") == std::string::npos)
    failGpg(result, KeyringViewError, "Cannot read the key ring '" + ringName(keyring) + "'.");
}

void Context::eachListed(const std::string& keyring, KeyDetail detail,
                         const std::vector<std::string>& names,
                         const std::function<void(Key&)>& onKey) const {
  ColonListingReader reader(onKey);
  bool listed = false;
  const GpgResult result =
      gpg(listingArguments(keyring, detail, names), listingOptions(listed, reader));
  reader.finish();
  checkListing(result, listed, keyring);
}

std::vector<Key> Context::listKeys(const std::string& keyring, KeyDetail detail,
                                   const std::vector<std::string>& names) const {
  std::vector<Key> keys;
  eachListed(keyring, detail, names, [&keys](Key& key) { keys.push_back(std::move(key)); });
  return keys;
}

PendingKeys::PendingKeys(const Context& context, const std::vector<std::string>& fingerprints,
                         Context::KeyDetail detail)
    : context_(context),
      reader_([this](Key& key) { keys_.push_back(std::move(key)); }),
      run_(context.listingArguments({}, detail, fingerprints),
           context.listingOptions(listed_, reader_)) {}

std::vector<Key> PendingKeys::keys() {
  const GpgResult result = run_.finish();
  requireStarted(result);
  reader_.finish();
  context_.checkListing(result, listed_, {});
  return std::move(keys_);
}

std::optional<KeyStoreGuess> Context::guessFromKeyStore(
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
  }
  for (const KeyboxMatch& match : *found) guess.candidates.push_back(match.fingerprint);
  return guess;
}

namespace {

// Whether an options file makes gpg read key stores other than pubring.kbx
// ("keyring", "primary-keyring", "no-default-keyring", "use-keyboxd").
bool namesOtherKeyStores(const std::string& optionsFile) {
  std::ifstream options(optionsFile);
  for (std::string line; std::getline(options, line);) {
    std::istringstream words(line);
    std::string option;
    words >> option;
    if (option.rfind("--", 0) == 0) option.erase(0, 2);
    option = option.substr(0, option.find('='));
    if (option == "keyring" || option == "primary-keyring" || option == "no-default-keyring" ||
        option == "use-keyboxd")
      return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> Context::directKeyStore(const std::string& keyring) const {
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

std::optional<std::vector<KeyboxMatch>> Context::keyStoreMatches(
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

std::optional<std::vector<Key>> Context::shownFromKeyStore(const std::string& pattern,
                                                           const std::string& keyring) const {
  const std::optional<std::string> ring = directKeyStore(keyring);
  if (!ring) return std::nullopt;
  // The owner-trust values come from gpg while the key store is read; with
  // no trust database no key is disabled.
  std::string ownerTrust;
  std::optional<GpgRun> trust;
  if (::access((directoryOf(*ring) + "trustdb.gpg").c_str(), F_OK) == 0) {
    GpgOptions options = gpgOptions();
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

std::optional<std::vector<std::string>> Context::candidates(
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

void Context::eachKeyFor(const std::vector<std::string>& patterns, const std::string& keyring,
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
