#include "base/failure.h"
#include "base/printable.h"
#include "cli/config_file.h"
#include "commands/commands.h"
#include "commands/key_file.h"
#include "common/write_all.h"
#include "gnupg/gpg_output.h"
#include "io/held_output.h"
#include "io/output_file.h"
#include "io/result_line.h"
#include "keystore/listing.h"

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>

namespace pgp {
namespace {

std::string argument(const Context& context, size_t index) {
  const auto& args = context.invocation.arguments;
  return index < args.size() ? args[index] : std::string();
}

// The user ID argument of a single-key command; asked for when missing.
std::string userIdArgument(const Context& context, const std::string& question) {
  std::string userId = argument(context, 0);
  if (userId.empty())
    userId = context.terminal.askLine("\nA user ID is required to select the key you want to " +
                                          question + ".\nEnter the key's user ID: ",
                                      "The key's user ID");
  if (userId.empty()) throw Failure(BadArgError, "No user ID given.");
  return userId;
}

void requireTerminal(const Context& context, const std::string& what) {
  if (!context.terminal.available())
    throw Failure(NoBatch, what + " asks its questions on a terminal, and " +
                               (context.settings.batchMode ? std::string("+batchmode asks nothing.")
                                                           : std::string("there is none.")));
}

void showKey(const Context& context, const Key& key) {
  context.say("\nKey for user ID: " +
              (key.userIds.empty() ? std::string() : printable(key.userIds[0].text)) + "\n" +
              keyLinePrefix(key).substr(3) + "\n");
  if (key.disabled) context.warn("This key is disabled.");
}

// Before a key is certified its fingerprint is shown whatever +verbose says,
// for the user to compare with the one its owner gave.
void showFingerprint(const Context& context, const Key& key) {
  context.warn("          Key fingerprint =" + fingerprintText(key.fingerprint));
}

// gpg's name of the key kind chosen: 1 (or nothing) curve 25519, 2 and 3
// RSA of 3072 and 4096 bits, or a number of RSA bits. An RSA key signs and
// encrypts alone, as PGP 2.6's keys did.
std::pair<std::string, std::string> keyKind(const std::string& choice) {
  if (choice.empty() || choice == "1") return {"future-default", "default"};
  if (choice == "2") return {"rsa3072", "cert,sign,encr"};
  if (choice == "3") return {"rsa4096", "cert,sign,encr"};
  const bool digits = choice.find_first_not_of("0123456789") == std::string::npos;
  const int bits = digits && choice.size() < 6 ? std::stoi(choice) : 0;
  if (bits < 1024 || bits > 4096)
    throw Failure(KeygenError, "'" + choice + "' is not a key kind pgp can make; no key was made.");
  return {"rsa" + choice, "cert,sign,encr"};
}

// A pass phrase that must be typed at the terminal (that of the key that
// signs another): -z, PGPPASSFD and PGPPASS are not used.
void requireTypedPassPhrase(const Context& context, const std::string& what) {
  if (!context.terminal.available())
    throw Failure(NoBatch, what +
                               " needs its pass phrase typed at a terminal, whatever -z, "
                               "PGPPASS or PGPPASSFD holds, and " +
                               (context.settings.batchMode ? std::string("+batchmode asks nothing.")
                                                           : std::string("there is none.")));
  context.passPhrases.typedOnly();
}

// PGP 2.6's dialogue: the kind of key, the user ID, the pass phrase twice,
// typed whatever -z, PGPPASSFD or PGPPASS holds.
void generateKey(const Context& context) {
  requireTerminal(context, "Key generation");
  context.passPhrases.typedOnly();
  const auto [algorithm, usage] = keyKind(context.terminal.askLine(
      "\nPick the kind of your new key:\n"
      "   1)  curve 25519: small and fast, what GnuPG makes today (the default)\n"
      "   2)  RSA of 3072 bits\n"
      "   3)  RSA of 4096 bits\n"
      "Choose 1, 2 or 3, or enter a number of RSA bits (1024 to 4096): ",
      "The kind of key"));
  const std::string userId = context.terminal.askLine(
      "\nYou need a user ID for your public key.  The usual form is your name,\n"
      "followed by your E-mail address in angle brackets, for example\n"
      "   Ann Smith <ann@example.org>\n"
      "Enter a user ID for your public key: ",
      "The user ID");
  if (userId.empty()) throw Failure(KeygenError, "No user ID given; no key was made.");
  GpgOptions options = context.gpgOptions();
  options.answer = context.passPhrases.answers(NewPassPhrase::Key);
  const GpgResult result =
      context.gpg({"--yes", "--quick-generate-key", userId, algorithm, usage, "never"}, options);
  const auto created = result.statusArgs("KEY_CREATED");
  if (!result.succeeded("KEY_CREATED") || !created)
    failGpg(result, KeygenError, "Key generation failed; no key was made.");
  const std::string fingerprint = created->substr(created->find(' ') + 1);
  context.say("\nKey generation completed: key ID " +
              fingerprint.substr(fingerprint.size() > 8 ? fingerprint.size() - 8 : 0) +
              " for user ID \"" + printable(userId) + "\".");
}

// -kx; with -f (filter mode) the key goes to standard output, and the key
// ring, if any, follows the user ID.
void extractKey(const Context& context) {
  const bool filter = context.invocation.filter;
  const std::string userId = userIdArgument(context, "extract");
  const std::string keyring = argument(context, filter ? 1 : 2);
  const Key key = context.findKey(userId, keyring);
  showKey(context, key);
  // PGP 2.6 handed out no disabled key.
  if (key.disabled)
    throw Failure(KeyringExtractError, "The key " + key.shortId() +
                                           " is disabled, so it is not extracted; " +
                                           "enable it first (-kd).");
  std::string file = filter ? "-" : argument(context, 1);
  if (file.empty())
    file =
        context.terminal.askLine("Extract the above key into which file? ", "The key file's name");
  if (!filter) file = defaultExtension(file, context.settings.armor ? ".asc" : ".pgp");
  std::unique_ptr<OutputFile> output;
  std::vector<std::string> args = Context::keyringArguments(keyring);
  if (context.settings.armor) args.push_back("--armor");
  args.insert(args.end(), {"--export", key.fingerprint});
  GpgOptions options = context.gpgOptions();
  if (filter) {
    expectNoOutput();  // standard output is the output
    attachStandardOutput(options, context.settings, context.settings.armor);
  } else {
    output = std::make_unique<OutputFile>(file, std::vector<std::string>{}, context.terminal,
                                          KeyringExtractError);
    attachOutput(options, *output, context.settings, context.settings.armor);
  }
  const GpgResult result = context.gpg(args, options);
  if (options.onOutput) options.onOutput(nullptr, 0);
  if (!result.succeeded("EXPORTED")) failGpg(result, KeyringExtractError, "Key extraction failed.");
  if (output) output->commit();
  if (filter) heldOutput::release();
  const std::string done = filter ? std::string("Key extracted to standard output.")
                                  : "Key extracted to file '" + fullPath(file) + "'.";
  context.say(done);
  resultLine::note(done);
}

struct TrustRow {
  std::string fingerprint, keyId;
  char validity;
  std::string userId;
  bool own;
};

// PGP 2.6's words for gpg's owner trust (as --export-ownertrust writes it).
std::string trustWords(int gpgTrust) {
  switch (gpgTrust) {
    case 3: return "untrusted";
    case 4: return "marginal";
    case 5: return "complete";
    case 6: return "ultimate";
    default: return "undefined";
  }
}

// gpg's owner trust of each key it was told about (--export-ownertrust).
std::map<std::string, int> ownerTrusts(const Context& context) {
  const GpgResult result = context.gpg({"--export-ownertrust"}, context.gpgOptions());
  std::map<std::string, int> trusts;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);)
    if (const size_t colon = line.find(':');
        !line.empty() && line[0] != '#' && colon != std::string::npos)
      trusts[line.substr(0, colon)] = std::atoi(line.c_str() + colon + 1);
  return trusts;
}

std::string validityWords(char validity) {
  switch (validity) {
    case 'f':
    case 'u': return "complete";
    case 'm': return "marginal";
    case 'n': return "untrusted";
    default: return "undefined";
  }
}

// -kc ends, as PGP 2.6 ended it, with how far each key's owner is trusted
// to certify keys and how valid its user ID is; "*" marks one's own keys.
std::string trustSummary(const Context& context, const std::vector<TrustRow>& rows) {
  const std::map<std::string, int> trusts = ownerTrusts(context);
  std::string out = "\n  KeyID    Trust     Validity  User ID\n";
  for (const TrustRow& row : rows) {
    const auto trust = trusts.find(row.fingerprint);
    std::string line = std::string(row.own ? "* " : "  ") + row.keyId + " " +
                       trustWords(trust == trusts.end() ? 0 : trust->second);
    line.resize(21, ' ');
    line += validityWords(row.validity);
    line.resize(31, ' ');
    out += line + printable(row.userId) + "\n";
  }
  return out;
}

// The listing is written in large blocks as the keys come: from the key
// store read directly where it can be, else as gpg lists them.
void listKeys(const Context& context, ListingKind kind) {
  const std::string keyring = argument(context, 1);
  const std::string pattern = argument(context, 0);
  constexpr size_t block = 1 << 18;
  const bool secret = context.invocation.secretRing;
  std::string out =
      listingHeader(secret ? pgpDirectory() + "/secring.pgp" : context.ringName(keyring));
  out.reserve(2 * block);
  const auto flush = [&out, kind] {
    if (!common::writeAll(STDOUT_FILENO, out))
      throw Failure(kind == ListingKind::Signatures ? KeyringCheckError : KeyringViewError,
                    std::string("Cannot write the key listing: ") + std::strerror(errno) + ".");
    out.clear();
  };
  size_t count = 0;
  const bool checking = context.invocation.keyCommand == 'c';
  std::vector<TrustRow> summary;
  const KeyPattern wanted(pattern);
  const auto list = [&](const Key& key) {
    if (!wanted.matches(key) || (secret && !key.hasSecret)) return;
    const size_t start = out.size();
    appendKey(out, key, kind);
    if (secret && out.compare(start, 3, "pub") == 0) out.replace(start, 3, "sec");
    if (checking)
      summary.push_back({key.fingerprint, key.shortId(), key.validity,
                         key.userIds.empty() ? std::string() : key.userIds[0].text,
                         key.validity == 'u'});
    ++count;
    if (out.size() >= block) flush();
  };
  if (kind == ListingKind::Signatures) {
    context.eachKeyFor({pattern}, keyring, Context::KeyDetail::Signatures, list);
  } else if (secret) {
    context.eachKeyFor({pattern}, {}, Context::KeyDetail::Secret, list);
  } else if (const auto keys = context.shownFromKeyStore(pattern, keyring)) {
    for (const Key& key : *keys) list(key);
  } else {
    context.eachKeyFor({pattern}, keyring, Context::KeyDetail::Shown, list);
  }
  out += listingFooter(count);
  if (kind == ListingKind::Signatures && !summary.empty()) out += trustSummary(context, summary);
  flush();
}

// An answerer for gpg --passwd: the key's pass phrase first (given, or
// asked as for any use of the key), then the new one for each key part.
// gpg names no key before it asks for the old one: the question names the
// key being changed.
GpgAnswer passwdAnswers(const Context& context, const Key& key,
                        std::shared_ptr<SecretString> newPhrase) {
  auto asked = std::make_shared<int>(0);
  GpgAnswer current = context.passPhrases.answers();
  const std::string userId = key.userIds.empty() ? std::string() : key.userIds[0].text;
  const std::string keyId = key.keyId;
  return [current, newPhrase, asked, userId,
          keyId](const GpgPrompt& prompt) -> std::optional<SecretString> {
    if (prompt.kind != "GET_HIDDEN") return current(prompt);
    if ((*asked)++ > 0) return newPhrase->copy();
    if (!prompt.userIdHint.empty()) return current(prompt);
    GpgPrompt named = prompt;
    named.userIdHint = userId;
    named.keyIdHint = keyId;
    return current(named);
  };
}

void addUserId(const Context& context, const Key& key, const std::string& userId, bool primary) {
  GpgOptions options = context.gpgOptions();
  // The pass phrase that unlocked the key for the new user ID is held for
  // the primary user ID's signature that follows, so that it is asked once
  // as PGP 2.6 asked it; it goes when this function ends.
  auto last = std::make_shared<std::optional<SecretString>>();
  const GpgAnswer asked = context.passPhrases.answers();
  options.answer = [asked, last](const GpgPrompt& prompt) -> std::optional<SecretString> {
    std::optional<SecretString> answer = asked(prompt);
    if (prompt.kind == "GET_HIDDEN" && answer) *last = answer->copy();
    return answer;
  };
  const GpgResult added =
      context.gpgWithRetries({"--quick-add-uid", key.fingerprint, userId}, options);
  if (added.badPassPhrase())
    failGpg(added, KeyringEditError, "Error:  Bad pass phrase.  The key is unchanged.");
  if (added.exitCode != 0) failGpg(added, KeyringEditError, "The user ID could not be added.");
  context.say("User ID \"" + printable(userId) + "\" added.");
  // gpg makes the user ID with the newest self-signature primary, which the
  // one just added is: without a "yes" the one primary before (the first
  // the listing names) is made primary again, by a newer self-signature.
  const std::string before = key.userIds.empty() ? std::string() : key.userIds[0].text;
  if (!primary && (before.empty() || before == userId)) return;
  auto held = std::make_shared<std::optional<SecretString>>(std::move(*last));
  options.answer = [asked, held](const GpgPrompt& prompt) -> std::optional<SecretString> {
    if (prompt.kind != "GET_HIDDEN" || !*held) return asked(prompt);
    SecretString phrase = std::move(**held);
    held->reset();  // given once: a second question is asked as usual
    return phrase;
  };
  const GpgResult made = context.gpgWithRetries(
      {"--quick-set-primary-uid", key.fingerprint, primary ? userId : before}, options);
  if (made.exitCode != 0)
    failGpg(made, KeyringEditError,
            primary ? "The new user ID was added but could not be made primary."
                    : "The new user ID was added, but the primary user ID \"" + printable(before) +
                          "\" could not be kept primary.");
}

void changePassPhrase(const Context& context, const Key& key, SecretString newPhrase) {
  GpgOptions options = context.gpgOptions();
  options.answer =
      passwdAnswers(context, key, std::make_shared<SecretString>(std::move(newPhrase)));
  const GpgResult result = context.gpgWithRetries({"--passwd", key.fingerprint}, options);
  if (result.badPassPhrase())
    failGpg(result, KeyringEditError, "Error:  Bad pass phrase.  The pass phrase is unchanged.");
  if (result.exitCode != 0 || result.hasStatus("ERROR"))
    failGpg(result, KeyringEditError, "The pass phrase could not be changed.");
  context.say("Pass phrase changed.");
}

// One's own key: a new user ID, a new pass phrase; every answer is asked
// before gpg changes anything, so a "no" or a mistyped phrase leaves the
// key as it was.
void editOwnKey(const Context& context, const Key& key) {
  const Terminal& terminal = context.terminal;
  context.say("Current user ID: " +
              (key.userIds.empty() ? std::string() : printable(key.userIds[0].text)));
  std::string newUserId;
  bool primary = false;
  if (terminal.confirmEvenIfForced("Do you want to add a new user ID", false, "Adding a user ID")) {
    newUserId = terminal.askLine("Enter the new user ID: ", "The new user ID");
    if (newUserId.empty())
      throw Failure(KeyringEditError, "No user ID given; the key is unchanged.");
    primary = terminal.confirmEvenIfForced("Make this user ID the primary user ID for this key",
                                           false, "Making the user ID primary");
  }
  std::optional<SecretString> newPhrase;
  if (terminal.confirmEvenIfForced("Do you want to change your pass phrase", false,
                                   "Changing the pass phrase")) {
    newPhrase = terminal.askPassPhrase("\nEnter the new pass phrase: ");
    if (!(terminal.askPassPhrase("Enter same pass phrase again: ") == *newPhrase))
      throw Failure(KeyringEditError, "Error:  Pass phrases were different; the key is unchanged.");
  }
  if (newUserId.empty() && !newPhrase) {
    context.say("Nothing changed.");
    return;
  }
  if (!newUserId.empty()) addUserId(context, key, newUserId, primary);
  if (newPhrase) changePassPhrase(context, key, std::move(*newPhrase));
  context.say("Secret key ring updated.");
}

// gpg's owner trust as its --export-ownertrust writes it, for PGP's four answers.
constexpr int ownerTrustFor[] = {0, 2, 3, 4, 5};  // 1 don't know, 2 no, 3 usually, 4 always
constexpr int ultimateTrust = 6;

// gpg's owner trust of a key, as its --export-ownertrust writes it.
void setOwnerTrust(const Context& context, const Key& key, int gpgTrust) {
  GpgOptions options = context.gpgOptions();
  options.stdinData = key.fingerprint + ":" + std::to_string(gpgTrust) + ":\n";
  const GpgResult result = context.gpg({"--import-ownertrust"}, options);
  if (result.exitCode != 0) failGpg(result, KeyringEditError, "The trust could not be changed.");
  context.say("Public key ring updated.");
}

// Another's key: how far its owner is trusted to certify other keys.
void editTrust(const Context& context, const Key& key) {
  const std::string owner = key.userIds.empty() ? key.shortId() : printable(key.userIds[0].text);
  context.say("Current trust for this key's owner is: " +
              trustWords(ownerTrusts(context)[key.fingerprint]) + "\n");
  const std::string answer = context.terminal.askLine(
      "Would you trust \"" + owner +
          "\"\nto act as an introducer and certify other people's public keys to you?\n"
          "(1=I don't know. 2=No. 3=Usually. 4=Yes, always.) ? ",
      "The owner's trust");
  if (answer.size() != 1 || answer[0] < '1' || answer[0] > '4')
    throw Failure(KeyringEditError, "No trust chosen; the key is unchanged.");
  setOwnerTrust(context, key, ownerTrustFor[answer[0] - '0']);
}

void editKey(const Context& context) {
  const Key key = context.findKey(userIdArgument(context, "edit"), argument(context, 1));
  showKey(context, key);
  requireTerminal(context, "Editing a key");
  if (key.hasSecret)
    editOwnKey(context, key);
  else
    editTrust(context, key);
}

bool keyIsGone(const Context& context, const std::string& fingerprint, const std::string& keyring) {
  for (const Key& key : context.listKeys(keyring, Context::KeyDetail::Shown, {fingerprint}))
    if (key.fingerprint == fingerprint) return false;
  return true;
}

// Removes one user ID of a key, by the name hash gpg selects it with; gpg's
// own question is answered through --command-fd after ours was.
void removeUserId(const Context& context, const Key& key, const UserId& userId,
                  const std::string& keyring) {
  std::vector<std::string> args = Context::keyringArguments(keyring);
  args.insert(args.end(), {"--edit-key", key.fingerprint, "uid " + userId.hash, "deluid", "save"});
  GpgOptions options = context.gpgOptions();
  options.answer =
      context.passPhrases.answers(NewPassPhrase::None, {{"keyedit.remove.uid.okay", "y"}});
  const GpgResult result = context.gpg(args, options);
  bool gone = result.exitCode == 0;
  for (const Key& now : context.listKeys(keyring, Context::KeyDetail::Shown, {key.fingerprint}))
    for (const UserId& left : now.userIds)
      gone = gone && !(now.fingerprint == key.fingerprint && left.hash == userId.hash);
  if (!gone)
    failGpg(result, KeyringRemoveError, "The user ID could not be removed; the key is unchanged.");
  context.say("User ID removed from key ring.");
}

// PGP 2.6's questions, in the order that never removes more than was named:
// for a key with several user IDs, first whether to remove only the user ID
// named, then whether to remove the whole key, each asked even under +force
// (which answers only for a key with one user ID); a key with a secret part
// says so, and its secret key goes only on an answer typed for it.
// "-kr userid secring.pgp": only the secret key goes, after asking, as
// PGP 2.6 removed it from its secret key ring; the public key stays.
void removeSecretKey(const Context& context, const std::string& pattern) {
  const Key key = context.findKey(pattern, {}, true);
  showKey(context, key);
  context.warn(
      "\nWithout its secret key nothing encrypted to this key can be decrypted, and "
      "nothing can be signed with it.");
  if (!context.terminal.confirmEvenIfForced("Are you sure you want this secret key removed", false,
                                            "Removing the secret key"))
    throw Failure(KeyringRemoveError, "Secret key not removed.");
  const GpgResult result = context.gpg(
      {"--batch", "--yes", "--delete-secret-keys", key.fingerprint}, context.gpgOptions());
  bool stillThere = false;
  for (const Key& left : context.listKeys({}, Context::KeyDetail::Secret, {key.fingerprint}))
    stillThere = stillThere || left.hasSecret;
  if (result.exitCode != 0 || result.hasStatus("DELETE_PROBLEM") || stillThere)
    failGpg(result, KeyringRemoveError, "Secret key removal failed.");
  context.say("Secret key removed; the public key stays in the key ring.");
}

void removeKey(const Context& context) {
  const std::string keyring = argument(context, 1);
  const std::string pattern = userIdArgument(context, "remove");
  if (context.invocation.secretRing) return removeSecretKey(context, pattern);
  const Key key = context.findKey(pattern, keyring);
  showKey(context, key);
  const Terminal& terminal = context.terminal;
  if (key.userIds.size() > 1) {
    context.say("\nKey has more than one user ID.");
    if (const UserId* named = matchingUserId(key, pattern);
        named &&
        terminal.confirmEvenIfForced("Remove only the user ID \"" + printable(named->text) +
                                         "\", keeping the key and its other user IDs",
                                     false, "Removing the user ID"))
      return removeUserId(context, key, *named, keyring);
    if (!terminal.confirmEvenIfForced("Do you want to remove the whole key", false,
                                      "Removing the whole key"))
      throw Failure(KeyringRemoveError, "Nothing removed.");
  } else if (!terminal.confirm("Are you sure you want this key removed", false,
                               "Removing the key")) {
    throw Failure(KeyringRemoveError, "Key not removed.");
  }
  if (key.hasSecret) {
    context.warn(
        "\nThis key has a secret part in your secret key ring.  Removing it removes your\n"
        "secret key too: nothing encrypted to this key can be decrypted afterwards.");
    if (!terminal.confirmEvenIfForced("Do you also want to remove it from the secret keyring",
                                      false, "Removing the secret key"))
      throw Failure(KeyringRemoveError,
                    "GnuPG keeps a public key while its secret key exists; "
                    "nothing was removed.");
  }
  std::vector<std::string> args = Context::keyringArguments(keyring);
  args.insert(args.end(), {"--batch", "--yes",
                           key.hasSecret ? "--delete-secret-and-public-keys" : "--delete-keys",
                           key.fingerprint});
  const GpgResult result = context.gpg(args, context.gpgOptions());
  if (result.exitCode != 0 || result.hasStatus("DELETE_PROBLEM") ||
      !keyIsGone(context, key.fingerprint, keyring))
    failGpg(result, KeyringRemoveError, "Key removal failed.");
  context.say(key.hasSecret ? "Key and its secret key removed from key ring."
                            : "Key removed from key ring.");
}

// Signs another's key with one's own (the signer named, else gpg's default).
void certify(const Context& context, const Key& key, const std::string& keyring,
             const std::optional<Key>& signer) {
  // PGP asked for the pass phrase of the signing key at each certification:
  // gpg's agent forgets what it held first (Context::startGpg).
  GpgOptions options = context.gpgOptions();
  options.answer = context.passPhrases.answers();
  std::vector<std::string> args = Context::keyringArguments(keyring);
  if (signer) args.insert(args.end(), {"--local-user", signer->fingerprint});
  args.insert(args.end(), {"--quick-sign-key", key.fingerprint});
  const GpgResult result = context.gpgWithRetries(args, options);
  if (result.badPassPhrase())
    failGpg(result, KeySignatureError, "Error:  Bad pass phrase.  The key was not signed.");
  if (result.exitCode != 0 || result.hasStatus("FAILURE"))
    failGpg(result, KeySignatureError, "Key signing failed.");
  context.say("Key signature certificate added.");
}

void signKey(const Context& context) {
  requireTypedPassPhrase(context, "Key signing");
  const std::string keyring = argument(context, 1);
  const Key key = context.findKey(userIdArgument(context, "sign"), keyring);
  std::optional<Key> signer;
  if (context.invocation.localUser)
    signer = context.findKey(*context.invocation.localUser, {}, true);
  showKey(context, key);
  showFingerprint(context, key);
  if (!context.terminal.confirm("\nAre you sure you want to sign this key", false,
                                "Signing the key"))
    throw Failure(KeySignatureError, "Key not signed.");
  certify(context, key, keyring, signer);
}

// PGP 2.6's dialogue: each signature on the user ID shown, and asked about
// in turn; gpg then removes the chosen ones, answering its own questions
// (one per signature, in the order listed) through --command-fd. The key's
// own signature of its user ID is kept: without it gpg no longer uses the
// user ID.
void removeSignatures(const Context& context) {
  const std::string keyring = argument(context, 1);
  const std::string pattern = userIdArgument(context, "remove signatures from");
  const Key found = context.findKey(pattern, keyring);
  showKey(context, found);
  requireTerminal(context, "Removing signatures");
  const auto signedKey = [&] {
    for (Key& key : context.listKeys(keyring, Context::KeyDetail::Signatures, {found.fingerprint}))
      if (key.fingerprint == found.fingerprint) return key;
    throw Failure(KeysigRemoveError, "The key's signatures cannot be read.");
  };
  const Key key = signedKey();
  const UserId* named = matchingUserId(key, pattern);
  const UserId& userId = named ? *named : key.userIds.at(0);
  context.say("Key has " + std::to_string(userId.signatures.size()) + " signature(s):");
  std::vector<bool> removed;
  for (const KeySignature& signature : userId.signatures) {
    const bool own = signature.keyId == key.keyId;
    context.say("sig       " + signature.keyId.substr(signature.keyId.size() - 8) +
                "             " +
                (signature.signer.empty() ? std::string("(Unknown signator, can't be checked)")
                                          : printable(signature.signer)));
    removed.push_back(!own && context.terminal.confirmEvenIfForced("Remove this signature", false,
                                                                   "Removing the signature"));
    if (own) context.say("(the key's own signature of this user ID is kept)");
  }
  const size_t count = static_cast<size_t>(std::count(removed.begin(), removed.end(), true));
  if (count == 0) throw Failure(KeysigRemoveError, "No key signatures removed.");
  auto asked = std::make_shared<size_t>(0);
  GpgOptions options = context.gpgOptions();
  options.answer = [removed, asked](const GpgPrompt& prompt) -> std::optional<SecretString> {
    if (prompt.keyword.rfind("keyedit.delsig.", 0) != 0) return std::nullopt;
    if (prompt.keyword == "keyedit.delsig.selfsig") return SecretString("n");
    const size_t at = (*asked)++;
    return SecretString(at < removed.size() && removed[at] ? "y" : "n");
  };
  std::vector<std::string> args = Context::keyringArguments(keyring);
  args.insert(args.end(), {"--edit-key", key.fingerprint, "uid " + userId.hash, "delsig", "save"});
  const GpgResult result = context.gpg(args, options);
  if (result.exitCode != 0) failGpg(result, KeysigRemoveError, "Signature removal failed.");
  size_t left = 0;
  for (const UserId& now : signedKey().userIds)
    if (now.hash == userId.hash) left = now.signatures.size();
  if (left + count != userId.signatures.size())
    failGpg(result, KeysigRemoveError, "Signature removal failed.");
  context.say(std::to_string(count) + " key signature(s) removed.");
}

void revokeOrDisable(const Context& context) {
  const std::string keyring = argument(context, 1);
  const Key key = context.findKey(userIdArgument(context, "revoke or disable"), keyring);
  showKey(context, key);
  GpgOptions options = context.gpgOptions();
  if (!key.hasSecret) {
    const bool enable = key.disabled;
    if (!context.terminal.confirm(enable ? "Key is disabled.  Enable it" : "Disable this key",
                                  false, enable ? "Enabling the key" : "Disabling the key"))
      throw Failure(KeySignatureError, "Key not changed.");
    std::vector<std::string> args = Context::keyringArguments(keyring);
    args.insert(args.end(), {"--edit-key", key.fingerprint, enable ? "enable" : "disable", "save"});
    const GpgResult result = context.gpg(args, options);
    if (result.exitCode != 0) failGpg(result, KeySignatureError, "The key could not be changed.");
    context.say(enable ? "Key enabled." : "Key disabled.");
    return;
  }
  context.warn(
      "\nThis key has a secret part: it is your own.  A revoked key stays revoked, here\n"
      "and wherever the revocation is sent; it can never be used again.");
  if (!context.terminal.confirmEvenIfForced("Do you want to permanently revoke your public key\n"
                                            "by issuing a secret key compromise certificate",
                                            false, "Revoking the key"))
    throw Failure(KeySignatureError, "Key not revoked.");
  // Answers to gpg's own questions: make it, reason "compromised", no text, confirm.
  options.answer =
      context.passPhrases.answers(NewPassPhrase::None, {{"gen_revoke.okay", "y"},
                                                        {"ask_revocation_reason.code", "1"},
                                                        {"ask_revocation_reason.text", ""},
                                                        {"ask_revocation_reason.okay", "y"}});
  options.batch = false;  // gen-revoke refuses batch mode
  const GpgResult certificate =
      context.gpgWithRetries({"--yes", "--armor", "--gen-revoke", key.fingerprint}, options);
  if (certificate.badPassPhrase())
    failGpg(certificate, KeySignatureError, "Error:  Bad pass phrase.  The key is unchanged.");
  if (certificate.exitCode != 0 ||
      certificate.output.find("BEGIN PGP PUBLIC KEY BLOCK") == std::string::npos)
    failGpg(certificate, KeySignatureError,
            "The revocation certificate could not be made; the key is unchanged.");
  GpgOptions importing = context.gpgOptions();
  importing.stdinData = certificate.output;
  std::vector<std::string> args = Context::keyringArguments(keyring);
  args.push_back("--import");
  const GpgResult result = context.gpg(args, importing);
  if (result.exitCode != 0 || !result.hasStatus("IMPORT_RES"))
    failGpg(result, KeySignatureError,
            "The revocation could not be applied; the key is unchanged.");
  context.say("Key compromise certificate created.  The key is now revoked.");
}

// The keys an import added or changed, by fingerprint, as gpg reported them.
std::vector<std::string> importedKeys(const GpgResult& result) {
  std::vector<std::string> fingerprints;
  for (const std::string& line : result.status) {
    if (line.rfind("IMPORT_OK ", 0) != 0) continue;
    std::istringstream fields(line.substr(10));
    std::string reasons, fingerprint;
    fields >> reasons >> fingerprint;
    if (reasons != "0" && !fingerprint.empty() &&
        std::find(fingerprints.begin(), fingerprints.end(), fingerprint) == fingerprints.end())
      fingerprints.push_back(fingerprint);
  }
  return fingerprints;
}

// PGP 2.6's questions after adding keys: for a key of one's own (its secret
// part is here), whether to trust it ultimately; then whether to certify
// any of the added keys not yet fully valid, and which. +batchmode and
// +force ask nothing, and nothing is certified or trusted; so does a run
// without a terminal.
void askAboutAddedKeys(const Context& context, const std::vector<std::string>& fingerprints,
                       const std::string& keyring) {
  if (fingerprints.empty() || context.settings.force || !context.terminal.available()) return;
  const Terminal& terminal = context.terminal;
  std::vector<Key> toCertify;
  std::optional<std::map<std::string, int>> trusts;
  for (const Key& key : context.listKeys(keyring, Context::KeyDetail::Secret, fingerprints)) {
    if (key.hasSecret) {
      if (!trusts) trusts = ownerTrusts(context);
      if ((*trusts)[key.fingerprint] == ultimateTrust) continue;
      showKey(context, key);
      context.say("This key's secret part is in your secret key ring: it is a key of your own.");
      if (terminal.confirm("Do you want to trust it ultimately, as PGP trusts your own keys", false,
                           "Trusting your own key"))
        setOwnerTrust(context, key, ultimateTrust);
    } else if (key.usable() && key.validity != 'f' && key.validity != 'u') {
      toCertify.push_back(key);
    }
  }
  if (toCertify.empty() || !terminal.confirm("\nOne or more of the new keys are not fully valid.\n"
                                             "Do you want to certify any of them yourself",
                                             false, "Certifying the new keys"))
    return;
  std::optional<Key> signer;
  if (context.invocation.localUser)
    signer = context.findKey(*context.invocation.localUser, {}, true);
  for (const Key& key : toCertify) {
    showKey(context, key);
    showFingerprint(context, key);
    if (terminal.confirm("Do you want to certify this key with your own key", false,
                         "Certifying the key"))
      certify(context, key, keyring, signer);
  }
}

// -ka; with -f (filter mode) the key file is standard input, and the key
// ring, if any, is the first argument.
void addKeys(const Context& context) {
  const bool filter = context.invocation.filter;
  std::string file = filter ? "-" : argument(context, 0);
  // "pgp -ka alice" reads "alice.pgp" (or "alice.asc") when there is no "alice", as PGP 2.6 did.
  for (const char* extension : {".pgp", ".asc"})
    if (!filter && !isReadableFile(file) && !hasExtension(file) && isReadableFile(file + extension))
      file += extension;
  if (!filter) requireReadable(file, NonexistKeyError, "Key file");  // PGP 2.6.2's code for it
  const std::string keyring = argument(context, filter ? 0 : 1);
  const std::string source = filter ? "standard input" : "'" + printable(file) + "'";
  const std::optional<GpgResult> result = importKeyFile(context, file, keyring);
  if (!result) return context.say("No keys were added.");
  const auto counts = result->statusArgs("IMPORT_RES");
  if (!counts || result->exitCode != 0 || counts->rfind("0 ", 0) == 0)
    failGpg(*result, KeyringAddError, "No keys could be added from " + source + ".");
  if (!result->hasStatus("IMPORT_OK"))
    failGpg(*result, KeyringAddError, "Keys from " + source + " could not be added.");
  context.say("Keys from " + source + " added to key ring '" + context.ringName(keyring) + "'.");
  askAboutAddedKeys(context, importedKeys(*result), keyring);
}

// -f means standard input or output only to the key commands that read or
// write a key file.
void noteFilterIgnored(const Context& context) {
  const char command = context.invocation.keyCommand;
  if (context.invocation.filter && command != 'x' && command != 'a' && command != 'v')
    context.say(std::string("Note: -k") + command + context.invocation.keyModifiers +
                " reads no key file, so -f (filter mode) is ignored.");
}

}  // namespace

std::optional<GpgResult> importKeyFile(const Context& context, const std::string& file,
                                       const std::string& keyring) {
  std::vector<std::string> args = Context::keyringArguments(keyring);
  GpgOptions options = context.gpgOptions();
  if (!context.settings.interactive) {
    args.insert(args.end(), {"--import", "--", file == "-" ? "-" : fileOperand(file)});
    if (file == "-") options.stdinFd = STDIN_FILENO;
    return context.gpg(args, options);
  }
  // +interactive: PGP 2.6 showed each key of the file and asked before it
  // added it; the keys answered yes go to gpg together.
  std::string chosen;
  const std::string ring = printable(context.ringName(keyring));
  for (const std::string& packets : splitKeyFile(readKeyFile(file))) {
    showKey(context, describeKey(context, packets));
    if (context.terminal.confirm("Do you want to add this key to keyring '" + ring + "'", false,
                                 "Adding the key"))
      chosen += packets;
  }
  if (chosen.empty()) return std::nullopt;
  args.insert(args.end(), {"--import", "--", "-"});
  options.stdinData = chosen;
  return context.gpg(args, options);
}

void keyCommand(const Context& context) {
  const std::string& modifiers = context.invocation.keyModifiers;
  noteFilterIgnored(context);
  switch (context.invocation.keyCommand) {
    case 'g': return generateKey(context);
    case 'a': return addKeys(context);
    case 'x': return extractKey(context);
    case 'v': {
      const ListingKind kind = modifiers.find('v') != std::string::npos ? ListingKind::Signatures
                               : modifiers.find('c') != std::string::npos
                                   ? ListingKind::Fingerprints
                                   : ListingKind::View;
      if (context.invocation.filter && !argument(context, 1).empty())
        throw Failure(BadArgError,
                      "With -f the keys are read from standard input; no key ring "
                      "can be named as well.");
      if (context.invocation.filter)
        return listKeyFileFromInput(context, argument(context, 0), kind);
      return listKeys(context, kind);
    }
    case 'c': return listKeys(context, ListingKind::Signatures);
    case 'e': return editKey(context);
    case 'r':
      return modifiers.find('s') != std::string::npos ? removeSignatures(context)
                                                      : removeKey(context);
    case 's': return signKey(context);
    case 'd': return revokeOrDisable(context);
  }
  throw Failure(BadArgError, "Unknown key command.");
}

}  // namespace pgp
