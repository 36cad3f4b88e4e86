#include "base/failure.h"
#include "base/interruption.h"
#include "base/printable.h"
#include "commands/commands.h"
#include "common/write_all.h"
#include "gnupg/gpg_output.h"
#include "io/armor_writer.h"
#include "io/held_output.h"
#include "io/output_file.h"
#include "io/result_line.h"
#include "io/wipe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace pgp {
namespace {

enum class SignKind { None, Attached, Clear, Detached };

struct Plan {
  std::string input;  // "-" in filter mode: standard input
  std::vector<std::string> recipients;
  SignKind sign = SignKind::None;
  std::string output;  // "-" in filter mode: standard output
  bool armored = false;
  bool textMode = false;
  bool compress = true;       // off for data an archiver has compressed already
  int inputFd = -1;           // what gpg reads as "-": standard input, or text with its blanks cut
  bool regularInput = false;  // a regular file, which can be read more than once
};

// "-a" alone: the file as a literal message, compressed and armoured.
bool armorOnly(const Invocation& inv) { return inv.armorsFile(); }

int openForReading(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) requireReadable(path);
  return fd;
}

SignKind signKind(const Invocation& inv, bool textMode) {
  if (!inv.sign) return SignKind::None;
  if (inv.detached && !inv.encrypt && !inv.conventional) return SignKind::Detached;
  const Settings& s = inv.settings;
  if (!inv.encrypt && !inv.conventional && s.clearSig && s.armor && textMode)
    return SignKind::Clear;
  return SignKind::Attached;
}

// Text as PGP 2.6 took it for text mode: no NUL and no control character
// but the usual ones of text (BEL, BS, TAB, LF, VT, FF, CR, DOS's end of
// file SUB, ESC). The whole file is read: text mode changes line ends, so a
// binary file taken for text would not come back as it was.
bool isTextFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;  // the work itself reports why it cannot be read
  static const std::string allowed = "\a\b\t\n\v\f\r\x1a\x1b";
  bool text = true;
  char block[65536];
  for (ssize_t n; text && (n = ::read(fd, block, sizeof block)) > 0;)
    for (ssize_t i = 0; i < n && text; ++i) {
      const unsigned char c = static_cast<unsigned char>(block[i]);
      text = c >= 0x20 || allowed.find(static_cast<char>(c)) != std::string::npos;
    }
  ::close(fd);
  return text;
}

// PGP 2.6 did not compress again a file that is compressed already (a
// PKZIP archive and the like): it would only grow. Known by the archivers'
// own first bytes.
bool isCompressedAlready(const std::string& path) {
  static const std::vector<std::pair<size_t, std::string>> signatures = {
      {0, "PK\x03\x04"},                     // ZIP (PKZIP)
      {0, "\x1f\x8b"},                       // gzip
      {0, "\x1f\x9d"},                       // compress (.Z)
      {0, "BZh"},                            // bzip2
      {0, std::string("\xfd\x37zXZ\0", 6)},  // xz
      {0, "\x28\xb5\x2f\xfd"},               // zstd
      {0, "7z\xbc\xaf\x27\x1c"},             // 7-Zip
      {0, "Rar!\x1a\x07"},                   // RAR
      {0, "\x60\xea"},                       // ARJ
      {2, "-lh"},                            // LHA
      {20, "\xdc\xa7\xc4\xfd"},              // ZOO
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char start[32];
  const ssize_t n = ::read(fd, start, sizeof start);
  ::close(fd);
  const std::string head(start, n > 0 ? static_cast<size_t>(n) : 0);
  for (const auto& [offset, magic] : signatures)
    if (head.size() >= offset + magic.size() && head.compare(offset, magic.size(), magic) == 0)
      return true;
  return false;
}

// A scratch copy of the text read from fd with the blanks and tabs at the
// ends of its lines cut, as PGP 2.6 clear-signed: owner-only and unnamed
// (removed at once), read from its start.
int textWithoutTrailingBlanks(int fd) {
  const int copy = unnamedScratchFile("clear");
  if (copy < 0)
    throw Failure(SignatureError,
                  std::string("Cannot make a scratch file: ") + std::strerror(errno) + ".");
  std::string pending, out;
  char block[65536];
  const auto flush = [&] {
    if (!common::writeAll(copy, out))
      throw Failure(SignatureError,
                    std::string("Cannot write a scratch file: ") + std::strerror(errno) + ".");
    out.clear();
  };
  for (ssize_t n; (n = ::read(fd, block, sizeof block)) > 0;) {
    for (ssize_t i = 0; i < n; ++i) {
      const char c = block[i];
      if (c == ' ' || c == '\t') {
        pending += c;  // kept only when more of the line follows
        continue;
      }
      if (c != '\n' && c != '\r') out += pending;
      pending.clear();
      out += c;
    }
    flush();
  }
  ::lseek(copy, 0, SEEK_SET);
  return copy;
}

std::string outputName(const Invocation& inv, const Plan& plan) {
  if (inv.filter) return "-";
  if (inv.output) return *inv.output;
  if (plan.armored || plan.sign == SignKind::Clear) return forceExtension(plan.input, ".asc");
  if (plan.sign == SignKind::Detached) return forceExtension(plan.input, ".sig");
  return forceExtension(plan.input, ".pgp");
}

// Whether a key is valid by PGP 2.6's counts of introducers: gpg's
// validity counts them (GpgOptions::marginalsNeeded), and with
// +marginals_needed=1 the one marginal introducer gpg finds too few suffices.
bool validByCounts(const Context& context, const Key& key) {
  return key.validity == 'f' || key.validity == 'u' ||
         (key.validity == 'm' && context.settings.marginalsNeeded == 1);
}

// PGP 2.6 asks before it uses a key that not enough trusted signatures
// certify (none, or fewer marginally trusted ones than +marginals_needed).
void confirmValidity(const Context& context, const Key& key) {
  if (validByCounts(context, key) || context.settings.force) return;
  const bool marginal = key.validity == 'm';
  context.warn(std::string(marginal ? "\nWARNING:  Because this public key is certified by too few "
                                      "trusted\nintroducers (marginally trusted ones only), "
                                    : "\nWARNING:  Because this public key is not certified with a "
                                      "trusted\nsignature, ") +
               "it is not known with high confidence that this public key\n"
               "actually belongs to: \"" +
               (key.userIds.empty() ? key.keyId : printable(key.userIds[0].text)) + "\".");
  if (!context.terminal.confirm("\nAre you sure you want to use this public key", false,
                                std::string(marginal ? "Using the marginally certified key "
                                                     : "Using the uncertified key ") +
                                    key.shortId()))
    throw Failure(RsaEncrError,
                  "The key " + key.shortId() + " was not used; nothing was encrypted.");
}

// gpg asks whether to use a key that no trusted signature certifies
// ("untrusted_key.override", when it runs without --batch and judges the
// recipients itself): PGP 2.6's question about that key, so that the work
// needs no listing of the keys first. The key is the one gpg considered
// last (the hint names its encryption subkey). A key the user accepted is
// not asked about again when the work starts afresh (after a wrong pass
// phrase).
GpgAnswer askingAboutValidity(const Context& context, GpgAnswer answer) {
  auto accepted = std::make_shared<std::set<std::string>>();
  return [&context, answer = std::move(answer),
          accepted](const GpgPrompt& prompt) -> std::optional<SecretString> {
    if (prompt.keyword != "untrusted_key.override") return answer(prompt);
    if (accepted->count(prompt.consideredKey)) return SecretString("y");
    Key key;
    key.fingerprint = prompt.consideredKey;
    key.keyId = key.fingerprint.size() > 16 ? key.fingerprint.substr(key.fingerprint.size() - 16)
                                            : prompt.keyIdHint;
    key.validity = '-';
    UserId userId;
    userId.text = prompt.userIdHint;
    if (!userId.text.empty()) key.userIds.push_back(std::move(userId));
    confirmValidity(context, key);
    accepted->insert(prompt.consideredKey);
    return SecretString("y");
  };
}

void requireGoodKeyId(const std::string& pattern, ExitCode code) {
  if (isBadKeyId(pattern))
    throw Failure(
        code, "Bad key ID '" + printable(pattern) + "': \"0x\" must be followed by hex digits.");
}

std::string signerPattern(const Context& context) {
  return context.invocation.localUser.value_or(context.settings.myName);
}

// The first usable match, as PGP 2.6 took it.
Key recipientKey(const Context& context, const std::vector<Key>& keys, const std::string& pattern) {
  const Key* unusable = nullptr;
  for (const Key* key : matchingKeys(keys, pattern)) {
    if (key->usable() && key->canEncrypt) return *key;
    unusable = unusable ? unusable : key;
  }
  if (unusable)
    throw Failure(RsaEncrError, "Key for user ID '" + printable(pattern) + "' (" +
                                    unusable->shortId() + ") " +
                                    (unusable->revoked    ? "has been revoked"
                                     : unusable->expired  ? "has expired"
                                     : unusable->disabled ? "is disabled"
                                                          : "cannot encrypt") +
                                    ".");
  throw Failure(RsaEncrError, "Key matching userid '" + printable(pattern) +
                                  "' not found in key ring '" + context.ringName({}) + "'.");
}

const Key* signerKey(const Context& context, const std::vector<Key>& keys) {
  const std::string pattern = signerPattern(context);
  if (pattern.empty()) return nullptr;  // the key made last, as PGP 2.6 took it (newestSecretKey)
  for (const Key* key : matchingKeys(keys, pattern))
    if (key->hasSecret && key->usable()) return key;
  throw Failure(SignatureError,
                "Secret key matching userid '" + printable(pattern) + "' not found.");
}

// The keys a command works with: its signer (none: the key made last, as
// PGP 2.6 took it: newestSecretKey) and its recipients.
struct KeyChoice {
  std::optional<Key> signer;
  std::vector<Key> recipients;
  // Of a guess from the key store: the recipients another key certified,
  // the only ones that may be valid by introducers.
  std::vector<std::string> certifiedByOthers;

  std::vector<std::string> fingerprints() const {
    std::vector<std::string> all = {signer ? signer->fingerprint : std::string()};
    for (const Key& key : recipients) all.push_back(key.fingerprint);
    return all;
  }
};

// Your own key for +encrypttoself: the signer's, else the one -u or
// +myname names, else the first key of your own.
const Key* selfKey(const Context& context, const KeyChoice& choice, const std::vector<Key>& keys) {
  if (choice.signer) return &*choice.signer;
  const std::string pattern = signerPattern(context);
  for (const Key* key : matchingKeys(keys, pattern))
    if (key->hasSecret && key->usable() && key->canEncrypt) return key;
  throw Failure(RsaEncrError, pattern.empty()
                                  ? "+encrypttoself: no secret key of your own to encrypt to."
                                  : "+encrypttoself: no secret key matching userid '" +
                                        printable(pattern) + "' to encrypt to.");
}

// PGP 2.6's choice among the keys listed: recipients among recipientKeys,
// your own key among ownKeys (the same keys unless +pubring names a ring).
KeyChoice chooseKeys(const Context& context, const Plan& plan,
                     const std::vector<Key>& recipientKeys, const std::vector<Key>& ownKeys) {
  const Invocation& inv = context.invocation;
  KeyChoice choice;
  if (plan.sign != SignKind::None)
    if (const Key* signer = signerKey(context, ownKeys)) choice.signer = *signer;
  if (!inv.encrypt) return choice;
  for (const std::string& pattern : plan.recipients)
    choice.recipients.push_back(recipientKey(context, recipientKeys, pattern));
  if (inv.settings.encryptToSelf) choice.recipients.push_back(*selfKey(context, choice, ownKeys));
  return choice;
}

KeyChoice chooseKeys(const Context& context, const Plan& plan, const std::vector<Key>& keys) {
  return chooseKeys(context, plan, keys, keys);
}

// The guess at that choice from the key store alone: the first key each
// name selects there, what gpg's listing of the candidates (all keys the
// names select there) is likely to confirm.
std::optional<KeyChoice> guessKeys(const Context& context, const Plan& plan,
                                   std::vector<std::string>& candidates) {
  const Invocation& inv = context.invocation;
  const bool chooseSigner = plan.sign != SignKind::None && !signerPattern(context).empty();
  if (inv.encrypt && inv.settings.encryptToSelf && !chooseSigner) return std::nullopt;
  if (!context.publicRing().empty()) return std::nullopt;
  std::vector<std::string> patterns = inv.encrypt ? plan.recipients : std::vector<std::string>();
  if (chooseSigner) patterns.push_back(signerPattern(context));
  const auto found = context.guessFromKeyStore(patterns);
  if (!found) return std::nullopt;
  candidates = found->candidates;
  KeyChoice guess;
  for (size_t i = 0; i < patterns.size(); ++i) {
    Key key;
    key.fingerprint = found->first[i];
    if (chooseSigner && i + 1 == patterns.size()) {
      guess.signer = key;
    } else {
      if (found->firstCertifiedByOthers[i]) guess.certifiedByOthers.push_back(key.fingerprint);
      guess.recipients.push_back(key);
    }
  }
  if (inv.encrypt && inv.settings.encryptToSelf) guess.recipients.push_back(*guess.signer);
  return guess;
}

// The recipients as typed, for gpg's own search: key IDs as listings show
// them (isShortKeyId).
KeyChoice asTyped(const std::vector<std::string>& keyIds) {
  KeyChoice typed;
  for (const std::string& keyId : keyIds) {
    Key key;
    key.fingerprint = keyId;
    typed.recipients.push_back(key);
  }
  return typed;
}

// gpg encrypted to the recipients chosen and considered no other key.
bool encryptedToExactly(const GpgResult& result, const KeyChoice& chosen) {
  if (!result.succeeded("END_ENCRYPTION")) return false;
  std::set<std::string> considered, wanted;
  const std::string keyword = "KEY_CONSIDERED ";  // a fingerprint and flags follow
  for (const std::string& line : result.status)
    if (line.rfind(keyword, 0) == 0)
      considered.insert(
          line.substr(keyword.size(), line.find(' ', keyword.size()) - keyword.size()));
  for (const Key& key : chosen.recipients) wanted.insert(key.fingerprint);
  return considered == wanted;
}

// Whether gpg may start on the recipients as typed before pgp has chosen
// the keys: they are key IDs as listings show them, in GnuPG's own key
// store, and the output file needs no question (which would otherwise come
// after the questions about the keys).
bool mayStartAtOnce(const Context& context, const Plan& plan) {
  const Invocation& inv = context.invocation;
  return context.publicRing().empty() &&
         std::all_of(plan.recipients.begin(), plan.recipients.end(), isShortKeyId) &&
         (inv.settings.force || !fileExists(plan.output));
}

void confirmKeys(const Context& context, const KeyChoice& choice) {
  for (const Key& key : choice.recipients) confirmValidity(context, key);
}

// How gpg is to judge the recipients: pgp has asked about their validity
// itself (Always), or gpg is to accept only usable keys that are fully
// certified by the classic web of trust (Certified), so that a key it
// accepts needs no question.
enum class RecipientCheck { Always, Certified };

// The signing key when neither -u nor MYNAME names one: PGP 2.6 took the
// first key of its secret key ring, which is the key made last. Asked of gpg
// once per run; nullopt when it has no usable signing key (gpg then says so).
const std::optional<Key>& newestSecretKey(const Context& context) {
  static const std::optional<Key> newest = [&context] {
    GpgOptions options = context.gpgOptions();
    options.verbose = std::min(options.verbose, 1);
    const GpgResult listed =
        context.gpg({"--with-colons", "--fixed-list-mode", "--list-secret-keys"}, options);
    std::optional<Key> found;
    for (Key& key : parseColonListing(listed.output))
      if (key.hasSecret && key.usable() && key.canSign && (!found || key.created > found->created))
        found = std::move(key);
    return found;
  }();
  return newest;
}

std::vector<std::string> gpgArguments(const Context& context, const Plan& plan,
                                      const KeyChoice& keys,
                                      RecipientCheck check = RecipientCheck::Always) {
  const Invocation& inv = context.invocation;
  std::vector<std::string> args = context.publicRingArguments();
  args.insert(args.end(), {"--output", gpgStandardOutput, "--yes"});
  if (plan.armored) args.push_back("--armor");
  if ((plan.armored || plan.sign == SignKind::Clear) && !inv.settings.comment.empty())
    args.insert(args.end(), {"--comment", inv.settings.comment});
  if (plan.textMode) args.push_back("--textmode");
  if (!plan.compress) args.insert(args.end(), {"--compress-algo", "none"});
  if (inv.eyesOnly) args.push_back("--for-your-eyes-only");
  if (keys.signer)
    args.insert(args.end(), {"--local-user", keys.signer->fingerprint});
  else if (plan.sign != SignKind::None && newestSecretKey(context))
    args.insert(args.end(), {"--local-user", newestSecretKey(context)->fingerprint});
  if (inv.encrypt) {
    args.insert(args.end(), {"--trust-model", check == RecipientCheck::Always ? "always" : "pgp"});
    for (const Key& key : keys.recipients)
      args.insert(args.end(), {"--recipient", key.fingerprint});
    args.push_back("--encrypt");
  }
  if (inv.conventional) args.push_back("--symmetric");
  if (armorOnly(inv)) args.push_back("--store");
  // Conventional encryption alone needs no key and no saved random pool:
  // without them gpg takes none of the home directory's locks, which it
  // would otherwise wait for, in steps of a quarter second, while other
  // runs hold them (directory encryption runs several at once) or without
  // end while another program holds the home's random_seed file. Its random
  // numbers still come from the kernel.
  if (inv.conventional && !inv.encrypt && plan.sign == SignKind::None)
    args.insert(args.begin(), {"--no-keyring", "--no-random-seed-file"});
  switch (plan.sign) {
    case SignKind::None: break;
    case SignKind::Attached: args.push_back("--sign"); break;
    case SignKind::Clear: args.push_back("--clearsign"); break;
    case SignKind::Detached: args.push_back("--detach-sign"); break;
  }
  args.push_back("--");
  args.push_back(plan.inputFd >= 0 ? "-" : fileOperand(plan.input));
  return args;
}

ExitCode failureCode(const Invocation& inv) {
  if (inv.encrypt) return RsaEncrError;
  if (inv.conventional) return EncrError;
  return SignatureError;
}

void reportFailure(const Context& context, const GpgResult& result) {
  const ExitCode code = failureCode(context.invocation);
  if (result.badPassPhrase())
    failGpg(result, context.invocation.sign ? SignatureError : code, "Error:  Bad pass phrase.");
  const char* what = context.invocation.encrypt        ? "Encryption error."
                     : context.invocation.conventional ? "Encryption error."
                                                       : "Signing error.";
  failGpg(result, code, what);
}

std::string resultSentence(const Invocation& inv, const Plan& plan) {
  const char* kind = plan.sign == SignKind::Clear      ? "clear-signed"
                     : plan.sign == SignKind::Detached ? "signature"
                     : inv.encrypt || inv.conventional
                         ? (plan.sign == SignKind::None ? "encrypted" : "signed and encrypted")
                     : armorOnly(inv) ? "armoured"
                                      : "signed";
  if (plan.output == "-") return std::string("Wrote the ") + kind + " data to standard output.";
  return std::string("Wrote the ") + kind + " file '" + fullPath(plan.output) + "'.";
}

std::string successLine(const Plan& plan) {
  if (plan.output == "-") return {};
  const std::string output = fullPath(plan.output);
  if (plan.sign == SignKind::Clear) return "Clear signature file: " + output;
  if (plan.sign == SignKind::Detached) return "Signature file: " + output;
  if (plan.armored) return "Transport armor file: " + output;
  return "Ciphertext file: " + output;
}

// The armour's block type for a file that is OpenPGP data already (its
// first packet: a key, a signature, an encrypted or signed message); empty
// for any other file.
std::string openPgpBlockType(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const int first = in.get();
  if (first < 0 || !(first & 0x80)) return {};
  const int tag = (first & 0x40) ? first & 0x3f : (first >> 2) & 0x0f;
  switch (tag) {
    case 5: return "PRIVATE KEY BLOCK";
    case 6: return "PUBLIC KEY BLOCK";
    case 2: return "SIGNATURE";
    case 1:
    case 3:
    case 4:
    case 8:
    case 10:
    case 11: return "MESSAGE";
    default: return {};
  }
}

// "-a" of OpenPGP data: armoured as it is, under its own block type, as
// PGP 2.6 armoured a key file or a binary message (wrapped in a literal
// packet it would be no key, and decrypt to the still encrypted file).
void armourAsItIs(const Context& context, const Plan& plan, const std::string& blockType,
                  bool wipe) {
  std::ifstream in(plan.input, std::ios::binary);
  const std::string binary((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) requireReadable(plan.input);
  OutputFile output(plan.output, {plan.input}, context.terminal, SignatureError);
  const std::string text = armored(binary, blockType, context.settings.armorVersion);
  output.write(text.data(), text.size());
  output.commit(wipe);
  context.say("Transport armor file: " + plan.output);
  resultLine::note("Wrote the armoured file '" + plan.output + "'.");
  if (!wipe) return;
  interruption::check();
  wipeOut(plan.input);
  resultLine::note("'" + plan.input + "' was wiped.");
}

}  // namespace

namespace {

// PGP 2.6 asked for a recipient when none was named; here further ones
// may follow, until an empty line.
std::vector<std::string> askRecipients(const Context& context) {
  std::vector<std::string> recipients = {
      context.terminal.askLine("\nA user ID is required to select the recipient's public key.\n"
                               "Enter the recipient's user ID: ",
                               "The recipient's user ID")};
  while (!recipients.back().empty())
    recipients.push_back(
        context.terminal.askLine("Enter another recipient's user ID, or press Enter when done: ",
                                 "The recipient's user ID"));
  recipients.pop_back();
  if (recipients.empty())
    throw Failure(RsaEncrError, "No recipient was named; nothing was encrypted.");
  return recipients;
}

}  // namespace

namespace {

// The work as the command line asks for it: the input, how it is signed and
// armoured, its recipients (asked for when none are named), with PGP 2.6's
// notes about the input.
Plan planFromCommandLine(const Context& context) {
  const Invocation& inv = context.invocation;
  if (inv.encrypt && inv.conventional)
    throw Failure(BadArgError, "Conventional encryption (-c) cannot be combined with -e.");
  if (inv.arguments.empty() && !inv.filter)
    throw Failure(BadArgError, "No file name given.  For a usage summary, type:  pgp -h");
  Plan plan;
  // In filter mode every argument names a recipient.
  const auto named = inv.arguments.begin() + (inv.filter ? 0 : 1);
  plan.input = inv.filter ? "-" : inv.arguments[0];
  if (inv.filter) {
    plan.inputFd = STDIN_FILENO;
    expectNoOutput();  // standard output is the output
  }
  if (!inv.filter) requireReadable(plan.input);
  plan.textMode = inv.settings.textMode;
  // An input that can be read only once (a named pipe) is never read ahead.
  plan.regularInput = !inv.filter && isRegularFile(plan.input);
  if (plan.textMode && plan.regularInput && !isTextFile(plan.input)) {
    context.warn("Note: '" + printable(plan.input) +
                 "' is not a text file; it is treated as binary data (text mode is off).");
    plan.textMode = false;
  }
  if (plan.regularInput && isCompressedAlready(plan.input)) {
    plan.compress = false;
    context.say("Note: '" + printable(plan.input) +
                "' is compressed already; it is not compressed again.");
  }
  if (!inv.settings.compress) plan.compress = false;  // +compress=off
  plan.sign = signKind(inv, plan.textMode);
  plan.armored = inv.settings.armor;
  if (inv.encrypt) {
    plan.recipients.assign(named, inv.arguments.end());
    if (plan.recipients.empty()) plan.recipients = askRecipients(context);
  } else if (named < inv.arguments.end()) {
    context.say("Note: only a file is needed here; '" + *named + "' and what follows are ignored.");
  }
  return plan;
}

// -w and -b where the work has no use for them.
void noteIgnoredSwitches(const Context& context, const Plan& plan, bool wipe) {
  const Invocation& inv = context.invocation;
  if (inv.wipe && !wipe)
    context.say(
        "Note: -w is ignored with -b: a separate signature does not hold the file, so it is kept.");
  if (inv.detached && plan.sign != SignKind::Detached)
    context.say(
        "Note: -b makes a separate signature only when signing without encryption; ignored.");
}

// The keys to be chosen: the recipients named, then your own key as the
// signer or as a recipient of its own (+encrypttoself). Keys are looked up
// only when one must be chosen, so -c runs gpg just once, and only those the
// names given can match: one gpg listing for all.
struct KeyRequest {
  std::vector<std::string> patterns;
  bool toSelf = false;
  KeyLookup::KeyDetail detail = KeyLookup::KeyDetail::Validity;
};

KeyRequest keysToChoose(const Context& context, const Plan& plan) {
  const Invocation& inv = context.invocation;
  KeyRequest request;
  request.patterns = plan.recipients;
  for (const std::string& pattern : request.patterns) requireGoodKeyId(pattern, RsaEncrError);
  const bool chooseSigner = plan.sign != SignKind::None && !signerPattern(context).empty();
  if (chooseSigner) {
    requireGoodKeyId(signerPattern(context), SignatureError);
    request.patterns.push_back(signerPattern(context));
  }
  request.toSelf = inv.encrypt && inv.settings.encryptToSelf;
  if (request.toSelf && !chooseSigner)
    request.patterns.push_back("");  // the first secret key: any key
  if (chooseSigner || request.toSelf) request.detail = KeyLookup::KeyDetail::Secret;
  return request;
}

// gpg's work: where its output goes and how it is run, set up once the keys
// are chosen, or before gpg starts early (WorkAhead).
class Work {
 public:
  Work(const Context& context, Plan& plan) : context_(context), plan_(plan) {}

  void prepare() {
    if (undo_) return;
    const Invocation& inv = context_.invocation;
    // Binary data is never converted.
    if (plan_.textMode && convertsText(inv.settings.textCharset))
      plan_.inputFd = textInInternalCharset(inv.filter ? STDIN_FILENO : openForReading(plan_.input),
                                            inv.settings.textCharset);
    if (plan_.sign == SignKind::Clear) {
      const int text = plan_.inputFd >= 0 ? plan_.inputFd : openForReading(plan_.input);
      plan_.inputFd = textWithoutTrailingBlanks(text);
      if (text > STDIN_FILENO) ::close(text);
    }
    options_ = context_.gpgOptions();
    options_.answer = context_.passPhrases.answers(inv.conventional ? NewPassPhrase::Conventional
                                                                    : NewPassPhrase::None);
    options_.givenOnPipe = true;
    options_.unlocksNoKey = plan_.sign == SignKind::None;  // a public key or a pass phrase alone
    // gpg judging the recipients asks PGP's question about an uncertified
    // key itself (askingAboutValidity), so it runs without --batch; with
    // --trust-model always, and with --yes, it asks nothing more.
    options_.answer = askingAboutValidity(context_, std::move(options_.answer));
    options_.batch = false;
    options_.stdinFd = plan_.inputFd;
    const bool armoredOutput = plan_.armored || plan_.sign == SignKind::Clear;
    if (plan_.output == "-") {
      undo_ = attachStandardOutput(options_, inv.settings, armoredOutput);
    } else {
      output_ = std::make_unique<OutputFile>(plan_.output, std::vector<std::string>{plan_.input},
                                             context_.terminal, failureCode(inv));
      undo_ = attachOutput(options_, *output_, inv.settings, armoredOutput);
    }
  }
  // Starts gpg on the work for keys without waiting for it.
  std::unique_ptr<GpgRun> start(const KeyChoice& keys, RecipientCheck check) {
    return context_.startGpg(gpgArguments(context_, plan_, keys, check), options_);
  }
  // Runs gpg on the work for keys, asking again after a wrong pass phrase.
  GpgResult run(const KeyChoice& keys, RecipientCheck check = RecipientCheck::Always) {
    return context_.gpgWithRetries(gpgArguments(context_, plan_, keys, check), options_,
                                   [this] { return restart(); });
  }
  // Undoes what a try wrote, for the next; false when the input cannot be
  // read again.
  bool restart() {
    undo_();
    return canReadAgain(plan_.inputFd, plan_.input);
  }
  // The output filter given its end, the input closed.
  void end() {
    if (options_.onOutput) options_.onOutput(nullptr, 0);
    if (plan_.inputFd > STDIN_FILENO) ::close(plan_.inputFd);
  }
  OutputFile* output() const { return output_.get(); }

 private:
  const Context& context_;
  Plan& plan_;
  std::unique_ptr<OutputFile> output_;
  GpgOptions options_;
  std::function<void()> undo_;
};

// How far the work runs ahead of the listing that confirms its keys: all
// its conditions in one place.
//
// For a small file, the listing that confirms the keys runs beside the
// work, with the keys the key store names (it takes as long as the work
// itself); for a large one it comes first, so that a question about a key
// never waits for the work. Standard input or a named pipe cannot be read
// twice, and standard output cannot take back what a try wrote, so the work
// on them never starts on a guess.
class WorkAhead {
 public:
  WorkAhead(const Context& context, const Plan& plan, const KeyRequest& request) {
    struct stat input {};
    constexpr off_t smallFile = 1 << 20;
    onGuess_ = !request.patterns.empty() && plan.regularInput && plan.output != "-" &&
               ::stat(plan.input.c_str(), &input) == 0 && input.st_size < smallFile;
    // Plain encryption to the key store's first matches needs no listing
    // when gpg itself accepts them as usable and fully certified: they are
    // then the first usable matches, and no question is due. Only a key gpg
    // refuses makes pgp list the candidates, choose and ask.
    const Invocation& inv = context.invocation;
    plainEncryption_ = inv.encrypt && plan.sign == SignKind::None && !request.toSelf &&
                       context.settings.verbose < 2;
    // So it is for signing, with encryption or without: gpg refuses a
    // signer of the key store's first match that has no usable secret part
    // (INV_SGNR), and only then are the keys listed.
    signing_ = plan.sign != SignKind::None && !request.toSelf && context.settings.verbose < 2;
    // To key IDs as listings show them, gpg starts at once on its own search
    // while pgp reads the key store: gpg's start and its reading of the key
    // store are most of the work's time.
    atOnce_ = onGuess_ && plainEncryption_ && mayStartAtOnce(context, plan);
  }

  // The work starts on the key store's guess (guessKeys) rather than after
  // a listing.
  bool onGuess() const { return onGuess_; }
  // gpg judges the guessed keys itself: they are listed only when it
  // refuses one.
  bool gpgJudges(const std::optional<KeyChoice>& guess) const {
    return guess && (plainEncryption_ || signing_);
  }
  // Starts gpg at once to the key IDs as typed, when it may.
  void startEarly(const Plan& plan, Work& work) {
    if (!atOnce_) return;
    work.prepare();
    early_ = work.start(asTyped(plan.recipients), RecipientCheck::Certified);
  }
  // What the early run gave, when it stands: gpg encrypted to the key
  // store's first matches and considered no other key, so that the work to
  // their fingerprints gives the same; or gpg refused a key, and the listing
  // then decides, as after a refusal by fingerprint. Else (nullopt) what it
  // wrote is undone, for the work to run again.
  std::optional<GpgResult> earlyResult(const Context& context,
                                       const std::optional<KeyChoice>& guess, Work& work) {
    if (!early_) return std::nullopt;
    std::optional<GpgResult> result = context.finished(*early_);
    early_.reset();
    if (!gpgJudges(guess) ||
        !(result->hasStatus("INV_RECP") || encryptedToExactly(*result, *guess))) {
      work.restart();
      result.reset();
    }
    return result;
  }

 private:
  bool onGuess_ = false;
  bool plainEncryption_ = false;
  bool signing_ = false;
  bool atOnce_ = false;
  std::unique_ptr<GpgRun> early_;
};

// The keys chosen and confirmed before the work starts: recipients from the
// ring +pubring names and your own key from GnuPG's, else all from GnuPG's.
KeyChoice chooseBeforeWork(const Context& context, const Plan& plan, const KeyRequest& request) {
  if (request.patterns.empty()) return {};
  KeyChoice keys;
  if (!context.publicRing().empty()) {
    const std::vector<std::string> own(request.patterns.begin() + plan.recipients.size(),
                                       request.patterns.end());
    keys = chooseKeys(
        context, plan,
        context.keysFor(plan.recipients, context.publicRing(), KeyLookup::KeyDetail::Validity),
        own.empty() ? std::vector<Key>() : context.keysFor(own, {}, request.detail));
  } else {
    keys = chooseKeys(context, plan, context.keysFor(request.patterns, {}, request.detail));
  }
  confirmKeys(context, keys);
  return keys;
}

// The keys chosen from gpg's listing and confirmed, and the work done again
// to them: after gpg refused a guessed key.
GpgResult workAgainToListedKeys(const Context& context, const Plan& plan, const KeyRequest& request,
                                Work& work) {
  work.restart();
  const KeyChoice keys =
      chooseKeys(context, plan, context.keysFor(request.patterns, {}, request.detail));
  confirmKeys(context, keys);
  return work.run(keys);
}

// gpg's work, with the keys chosen before it, beside it or after it
// (WorkAhead), done again when the keys chosen are not those it ran with.
GpgResult encryptOrSignWithKeys(const Context& context, const Plan& plan, const KeyRequest& request,
                                Work& work) {
  WorkAhead ahead(context, plan, request);
  ahead.startEarly(plan, work);
  std::optional<KeyChoice> guess;
  std::vector<std::string> candidates;
  if (ahead.onGuess()) guess = guessKeys(context, plan, candidates);
  const bool gpgJudges = ahead.gpgJudges(guess);
  // gpg takes a marginally valid recipient ("limited assurance") without a
  // question: the validity of those that introducers may have made valid
  // (certified by another key) is listed beside its work, and one too few
  // introducers certified is asked about, before anything is written, as
  // PGP 2.6 asked. A key nobody else certified needs no listing: it is not
  // valid at all, and gpg asks about it itself.
  std::unique_ptr<PendingKeys> validity;
  if (gpgJudges && context.invocation.encrypt && !context.settings.force &&
      !guess->certifiedByOthers.empty())
    validity = std::make_unique<PendingKeys>(context, guess->certifiedByOthers,
                                             KeyLookup::KeyDetail::Validity);
  std::unique_ptr<PendingKeys> listing;
  KeyChoice keys;
  if (guess && !gpgJudges)
    listing = std::make_unique<PendingKeys>(context, candidates, request.detail);
  else if (!gpgJudges)
    keys = chooseBeforeWork(context, plan, request);

  work.prepare();
  std::optional<GpgResult> early = ahead.earlyResult(context, guess, work);
  GpgResult result = early       ? std::move(*early)
                     : gpgJudges ? work.run(*guess, RecipientCheck::Certified)
                                 : work.run(listing ? *guess : keys);
  if (gpgJudges && (result.hasStatus("INV_RECP") || result.hasStatus("INV_SGNR")))
    return workAgainToListedKeys(context, plan, request, work);
  if (validity) {
    // gpg itself asked about a key it found not valid at all.
    for (const Key& key : validity->keys())
      if (key.validity == 'm') confirmValidity(context, key);
  }
  if (listing) {
    keys = chooseKeys(context, plan, listing->keys());
    if (keys.fingerprints() != guess->fingerprints()) {
      // The key store's first match is not the first usable one: work again.
      work.restart();
      confirmKeys(context, keys);
      return work.run(keys);
    }
    confirmKeys(context, keys);
  }
  return result;
}

// The verdict on gpg's work and what follows it: the output given its name,
// the lines that say what was done, the input wiped with -w.
void finishWork(const Context& context, const Plan& plan, const GpgResult& result,
                OutputFile* output, bool wipe) {
  const Invocation& inv = context.invocation;
  const std::string proof = inv.encrypt || inv.conventional ? "END_ENCRYPTION" : "SIG_CREATED";
  const bool signedOk = plan.sign == SignKind::None || result.hasStatus("SIG_CREATED");
  const bool done = armorOnly(inv) ? result.exitCode == 0 : result.succeeded(proof);
  if (!done || !signedOk) reportFailure(context, result);
  if (output) output->commit(wipe);
  if (plan.output == "-") heldOutput::release();
  if (const std::string line = successLine(plan); !line.empty()) context.say(line);
  resultLine::note(resultSentence(inv, plan));
  if (wipe) {
    interruption::check();  // an interrupted command keeps its plaintext
    wipeOut(plan.input);
    resultLine::note("'" + plan.input + "' was wiped.");
    context.say("File '" + plan.input +
                "' wiped out (best effort: journalling, copy-on-write and "
                "flash storage may keep old copies).");
  }
}

}  // namespace

void encryptOrSign(const Context& context) {
  const Invocation& inv = context.invocation;
  Plan plan = planFromCommandLine(context);
  const bool wipe = inv.wipe && plan.sign != SignKind::Detached;
  if (armorOnly(inv) && plan.regularInput)
    if (const std::string type = openPgpBlockType(plan.input); !type.empty()) {
      plan.output = outputName(inv, plan);
      return armourAsItIs(context, plan, type, wipe);
    }
  noteIgnoredSwitches(context, plan, wipe);
  const KeyRequest request = keysToChoose(context, plan);
  plan.output = outputName(inv, plan);
  Work work(context, plan);
  const GpgResult result = encryptOrSignWithKeys(context, plan, request, work);
  work.end();
  finishWork(context, plan, result, work.output(), wipe);
}

}  // namespace pgp
