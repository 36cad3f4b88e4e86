#include "armor_filter.h"
#include "commands.h"
#include "failure.h"
#include "interruption.h"
#include "output_file.h"
#include "printable.h"

#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <optional>

namespace pgp {
namespace {

enum class SignKind { None, Attached, Clear, Detached };

struct Plan {
  std::string input;
  std::vector<std::string> recipients;
  SignKind sign = SignKind::None;
  std::string output;
  bool armored = false;
};

SignKind signKind(const Invocation& inv) {
  if (!inv.sign) return SignKind::None;
  if (inv.detached && !inv.encrypt && !inv.conventional) return SignKind::Detached;
  const Settings& s = inv.settings;
  if (!inv.encrypt && !inv.conventional && s.clearSig && s.armor && s.textMode)
    return SignKind::Clear;
  return SignKind::Attached;
}

std::string outputName(const Invocation& inv, const Plan& plan) {
  if (inv.output) return *inv.output;
  if (plan.armored || plan.sign == SignKind::Clear) return forceExtension(plan.input, ".asc");
  if (plan.sign == SignKind::Detached) return forceExtension(plan.input, ".sig");
  return forceExtension(plan.input, ".pgp");
}

// PGP 2.6 asks before it uses a key that no trusted signature certifies.
void confirmValidity(const Context& context, const Key& key) {
  if (key.validity == 'f' || key.validity == 'u' || context.settings.force) return;
  context.warn(
      "\nWARNING:  Because this public key is not certified with a trusted\n"
      "signature, it is not known with high confidence that this public key\n"
      "actually belongs to: \"" +
      (key.userIds.empty() ? key.keyId : printable(key.userIds[0].text)) + "\".");
  if (!context.terminal.confirm("\nAre you sure you want to use this public key", false,
                                "Using the uncertified key " + key.shortId()))
    throw Failure(RsaEncrError,
                  "The key " + key.shortId() + " was not used; nothing was encrypted.");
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
  if (pattern.empty())
    return nullptr;  // gpg's default key: the first secret key, as PGP 2.6 took it
  for (const Key* key : matchingKeys(keys, pattern))
    if (key->hasSecret && key->usable()) return key;
  throw Failure(SignatureError,
                "Secret key matching userid '" + printable(pattern) + "' not found.");
}

// The keys a command works with: its signer (none: gpg's default key, the
// first secret key, as PGP 2.6 took it) and its recipients.
struct KeyChoice {
  std::optional<Key> signer;
  std::vector<Key> recipients;

  std::vector<std::string> fingerprints() const {
    std::vector<std::string> all = {signer ? signer->fingerprint : std::string()};
    for (const Key& key : recipients) all.push_back(key.fingerprint);
    return all;
  }
};

// PGP 2.6's choice among the keys listed.
KeyChoice chooseKeys(const Context& context, const Plan& plan, const std::vector<Key>& keys) {
  const Invocation& inv = context.invocation;
  KeyChoice choice;
  if (plan.sign != SignKind::None)
    if (const Key* signer = signerKey(context, keys)) choice.signer = *signer;
  if (!inv.encrypt) return choice;
  for (const std::string& pattern : plan.recipients)
    choice.recipients.push_back(recipientKey(context, keys, pattern));
  if (inv.settings.encryptToSelf) {
    const Key* self = choice.signer ? &*choice.signer : nullptr;
    for (const Key& key : keys)
      if (!self && key.hasSecret && key.usable() && key.canEncrypt) self = &key;
    if (!self)
      throw Failure(RsaEncrError, "+encrypttoself: no secret key of your own to encrypt to.");
    choice.recipients.push_back(*self);
  }
  return choice;
}

// The guess at that choice from the key store alone: the first key each
// name selects there, what gpg's listing of the candidates (all keys the
// names select there) is likely to confirm.
std::optional<KeyChoice> guessKeys(const Context& context, const Plan& plan,
                                   std::vector<std::string>& candidates) {
  const Invocation& inv = context.invocation;
  const bool chooseSigner = plan.sign != SignKind::None && !signerPattern(context).empty();
  if (inv.encrypt && inv.settings.encryptToSelf && !chooseSigner) return std::nullopt;
  std::vector<std::string> patterns = inv.encrypt ? plan.recipients : std::vector<std::string>();
  if (chooseSigner) patterns.push_back(signerPattern(context));
  const auto found = context.guessFromKeyStore(patterns);
  if (!found) return std::nullopt;
  candidates = found->candidates;
  KeyChoice guess;
  for (size_t i = 0; i < patterns.size(); ++i) {
    Key key;
    key.fingerprint = found->first[i];
    if (chooseSigner && i + 1 == patterns.size())
      guess.signer = key;
    else
      guess.recipients.push_back(key);
  }
  if (inv.encrypt && inv.settings.encryptToSelf) guess.recipients.push_back(*guess.signer);
  return guess;
}

void confirmKeys(const Context& context, const KeyChoice& choice) {
  for (const Key& key : choice.recipients) confirmValidity(context, key);
}

// How gpg is to judge the recipients: pgp has asked about their validity
// itself (Always), or gpg is to accept only usable keys that are fully
// certified by the classic web of trust (Certified), so that a key it
// accepts needs no question.
enum class RecipientCheck { Always, Certified };

std::vector<std::string> gpgArguments(const Context& context, const Plan& plan,
                                      const KeyChoice& keys,
                                      RecipientCheck check = RecipientCheck::Always) {
  const Invocation& inv = context.invocation;
  std::vector<std::string> args = {"--output", gpgStandardOutput, "--yes"};
  if (plan.armored) args.push_back("--armor");
  if (inv.settings.textMode) args.push_back("--textmode");
  if (inv.eyesOnly) args.push_back("--for-your-eyes-only");
  if (keys.signer) args.insert(args.end(), {"--local-user", keys.signer->fingerprint});
  if (inv.encrypt) {
    args.insert(args.end(), {"--trust-model", check == RecipientCheck::Always ? "always" : "pgp"});
    for (const Key& key : keys.recipients)
      args.insert(args.end(), {"--recipient", key.fingerprint});
    args.push_back("--encrypt");
  }
  if (inv.conventional) args.push_back("--symmetric");
  switch (plan.sign) {
    case SignKind::None: break;
    case SignKind::Attached: args.push_back("--sign"); break;
    case SignKind::Clear: args.push_back("--clearsign"); break;
    case SignKind::Detached: args.push_back("--detach-sign"); break;
  }
  args.push_back("--");
  args.push_back(fileOperand(plan.input));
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

std::string successLine(const Plan& plan) {
  if (plan.sign == SignKind::Clear) return "Clear signature file: " + plan.output;
  if (plan.sign == SignKind::Detached) return "Signature file: " + plan.output;
  if (plan.armored) return "Transport armor file: " + plan.output;
  return "Ciphertext file: " + plan.output;
}

}  // namespace

std::function<void()> attachOutput(GpgOptions& options, OutputFile& file, const Settings& settings,
                                   bool armored) {
  if (!armored || settings.armorVersion.empty()) {
    options.output = &file;
    return [&file] { file.reset(); };
  }
  auto filter = std::make_shared<ArmorVersionFilter>(
      settings.armorVersion,
      [&file](const std::string& text) { file.write(text.data(), text.size()); });
  options.onOutput = [filter](const char* data, size_t size) {
    if (size == 0)
      filter->finish();
    else
      filter->feed(data, size);
  };
  return [&file, filter] {
    file.reset();
    filter->reset();
  };
}

void encryptOrSign(const Context& context) {
  const Invocation& inv = context.invocation;
  if (inv.encrypt && inv.conventional)
    throw Failure(BadArgError, "Conventional encryption (-c) cannot be combined with -e.");
  if (inv.arguments.empty())
    throw Failure(BadArgError, "No file name given.  For a usage summary, type:  pgp -h");
  Plan plan;
  plan.input = inv.arguments[0];
  plan.sign = signKind(inv);
  plan.armored = inv.settings.armor;
  requireReadable(plan.input);
  if (inv.encrypt) {
    plan.recipients.assign(inv.arguments.begin() + 1, inv.arguments.end());
    if (plan.recipients.empty())
      plan.recipients.push_back(
          context.terminal.askLine("\nA user ID is required to select the recipient's public key.\n"
                                   "Enter the recipient's user ID: ",
                                   "The recipient's user ID"));
  } else if (inv.arguments.size() > 1) {
    context.say("Note: only a file is needed here; '" + inv.arguments[1] +
                "' and what follows are ignored.");
  }
  const bool wipe = inv.wipe && plan.sign != SignKind::Detached;
  if (inv.wipe && !wipe)
    context.say(
        "Note: -w is ignored with -b: a separate signature does not hold the file, so it is kept.");
  if (inv.detached && plan.sign != SignKind::Detached)
    context.say(
        "Note: -b makes a separate signature only when signing without encryption; ignored.");

  // Keys are looked up only when one must be chosen, so -c runs gpg just
  // once, and only those the names given can match: one gpg listing for all.
  std::vector<std::string> patterns = plan.recipients;
  for (const std::string& pattern : patterns) requireGoodKeyId(pattern, RsaEncrError);
  const bool chooseSigner = plan.sign != SignKind::None && !signerPattern(context).empty();
  if (chooseSigner) {
    requireGoodKeyId(signerPattern(context), SignatureError);
    patterns.push_back(signerPattern(context));
  }
  const bool toSelf = inv.encrypt && inv.settings.encryptToSelf;
  if (toSelf && !chooseSigner) patterns.push_back("");  // the first secret key: any key
  const auto detail =
      chooseSigner || toSelf ? Context::KeyDetail::Secret : Context::KeyDetail::Validity;
  // For a small file, the listing that confirms the keys runs beside the
  // work, with the keys the key store names (it takes as long as the work
  // itself); for a large one it comes first, so that a question about a key
  // never waits for the work.
  std::optional<KeyChoice> guess;
  std::unique_ptr<PendingKeys> listing;
  KeyChoice keys;
  struct stat input {};
  constexpr off_t smallFile = 1 << 20;
  std::vector<std::string> candidates;
  if (!patterns.empty() && ::stat(plan.input.c_str(), &input) == 0 && input.st_size < smallFile)
    guess = guessKeys(context, plan, candidates);
  // Plain encryption to the key store's first matches needs no listing when
  // gpg itself accepts them as usable and fully certified: they are then the
  // first usable matches, and no question is due. Only a key gpg refuses
  // makes pgp list the candidates, choose and ask as below.
  const bool gpgJudges = guess && plan.sign == SignKind::None && !toSelf && inv.encrypt &&
                         context.settings.verbose < 2;
  if (guess && !gpgJudges) {
    listing = std::make_unique<PendingKeys>(context, candidates, detail);
  } else if (!patterns.empty() && !gpgJudges) {
    keys = chooseKeys(context, plan, context.keysFor(patterns, {}, detail));
    confirmKeys(context, keys);
  }

  plan.output = outputName(inv, plan);
  OutputFile output(plan.output, {plan.input}, context.terminal, failureCode(inv));
  GpgOptions options = context.gpgOptions();
  options.answer = context.passPhrases.answers(inv.conventional ? NewPassPhrase::Conventional
                                                                : NewPassPhrase::None);
  const auto restart =
      attachOutput(options, output, inv.settings, plan.armored || plan.sign == SignKind::Clear);
  GpgResult result =
      gpgJudges
          ? context.gpg(gpgArguments(context, plan, *guess, RecipientCheck::Certified), options)
          : context.gpgWithRetries(gpgArguments(context, plan, listing ? *guess : keys), options,
                                   restart);
  if (gpgJudges && result.hasStatus("INV_RECP")) {
    restart();
    keys = chooseKeys(context, plan, context.keysFor(patterns, {}, detail));
    confirmKeys(context, keys);
    result = context.gpgWithRetries(gpgArguments(context, plan, keys), options, restart);
  } else if (listing) {
    keys = chooseKeys(context, plan, listing->keys());
    if (keys.fingerprints() != guess->fingerprints()) {
      // The key store's first match is not the first usable one: work again.
      restart();
      confirmKeys(context, keys);
      result = context.gpgWithRetries(gpgArguments(context, plan, keys), options, restart);
    } else {
      confirmKeys(context, keys);
    }
  }
  if (options.onOutput) options.onOutput(nullptr, 0);

  const std::string proof = inv.encrypt || inv.conventional ? "END_ENCRYPTION" : "SIG_CREATED";
  const bool signedOk = plan.sign == SignKind::None || result.hasStatus("SIG_CREATED");
  if (!result.succeeded(proof) || !signedOk) reportFailure(context, result);
  output.commit(wipe);
  context.say(successLine(plan));
  if (wipe) {
    interruption::check();  // an interrupted command keeps its plaintext
    wipeFile(plan.input);
    context.say("File '" + plan.input +
                "' wiped out (best effort: journalling, copy-on-write and "
                "flash storage may keep old copies).");
  }
}

}  // namespace pgp
