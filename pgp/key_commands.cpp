#include "commands.h"
#include "failure.h"
#include "listing.h"
#include "output_file.h"
#include "printable.h"

#include <unistd.h>
#include <cstdio>
#include <cstring>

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

// gpg's own dialogue on the terminal; it asks pass phrases there itself.
GpgOptions interactiveOptions(const Context& context) {
  GpgOptions options = context.gpgOptions();
  options.interactive = true;
  options.stdinFd = STDIN_FILENO;
  return options;
}

void showKey(const Context& context, const Key& key) {
  context.say("\nKey for user ID: " +
              (key.userIds.empty() ? std::string() : printable(key.userIds[0].text)) + "\n" +
              keyLinePrefix(key).substr(3) + "\n");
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

// PGP 2.6's dialogue: the kind of key, the user ID, the pass phrase twice.
void generateKey(const Context& context) {
  requireTerminal(context, "Key generation");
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

void addKeys(const Context& context) {
  const std::string file = argument(context, 0);
  requireReadable(file, NonexistKeyError, "Key file");  // PGP 2.6.2's code for it
  std::vector<std::string> args = Context::keyringArguments(argument(context, 1));
  args.insert(args.end(), {"--import", "--", fileOperand(file)});
  const GpgResult result = context.gpg(args, context.gpgOptions());
  const auto counts = result.statusArgs("IMPORT_RES");
  if (!counts || result.exitCode != 0 || counts->rfind("0 ", 0) == 0)
    failGpg(result, KeyringAddError, "No keys could be added from '" + file + "'.");
  if (!result.hasStatus("IMPORT_OK"))
    failGpg(result, KeyringAddError, "Keys from '" + file + "' could not be added.");
  context.say("Keys from '" + file + "' added to key ring '" +
              context.ringName(argument(context, 1)) + "'.");
}

void extractKey(const Context& context) {
  const std::string userId = userIdArgument(context, "extract");
  const std::string keyring = argument(context, 2);
  const Key key = context.findKey(userId, keyring);
  showKey(context, key);
  std::string file = argument(context, 1);
  if (file.empty())
    file =
        context.terminal.askLine("Extract the above key into which file? ", "The key file's name");
  file = defaultExtension(file, context.settings.armor ? ".asc" : ".pgp");
  OutputFile output(file, {}, context.terminal, KeyringExtractError);
  std::vector<std::string> args = Context::keyringArguments(keyring);
  if (context.settings.armor) args.push_back("--armor");
  args.insert(args.end(), {"--export", key.fingerprint});
  GpgOptions options = context.gpgOptions();
  attachOutput(options, output, context.settings, context.settings.armor);
  const GpgResult result = context.gpg(args, options);
  if (options.onOutput) options.onOutput(nullptr, 0);
  if (!result.succeeded("EXPORTED")) failGpg(result, KeyringExtractError, "Key extraction failed.");
  output.commit();
  context.say("Key extracted to file '" + file + "'.");
}

// The listing is written as gpg lists the keys, in large blocks.
void listKeys(const Context& context, ListingKind kind) {
  const std::string keyring = argument(context, 1);
  const std::string pattern = argument(context, 0);
  constexpr size_t block = 1 << 18;
  std::string out = listingHeader(context.ringName(keyring));
  out.reserve(2 * block);
  const auto flush = [&out, kind] {
    for (size_t done = 0; done < out.size();) {
      const ssize_t n = ::write(STDOUT_FILENO, out.data() + done, out.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        throw Failure(kind == ListingKind::Signatures ? KeyringCheckError : KeyringViewError,
                      std::string("Cannot write the key listing: ") + std::strerror(errno) + ".");
      done += static_cast<size_t>(n);
    }
    out.clear();
  };
  size_t count = 0;
  context.eachKeyFor(
      {pattern}, keyring,
      kind == ListingKind::Signatures ? Context::KeyDetail::Signatures : Context::KeyDetail::Shown,
      [&](const Key& key) {
        if (!keyMatches(key, pattern)) return;
        appendKey(out, key, kind);
        ++count;
        if (out.size() >= block) flush();
      });
  out += listingFooter(count);
  flush();
}

void editKey(const Context& context) {
  const Key key = context.findKey(userIdArgument(context, "edit"), argument(context, 1));
  showKey(context, key);
  requireTerminal(context, "Editing a key");
  const GpgResult result =
      context.gpg({"--edit-key", key.fingerprint}, interactiveOptions(context));
  if (result.exitCode != 0) failGpg(result, KeyringEditError, "Key edit failed.");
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

void removeKey(const Context& context) {
  const std::string keyring = argument(context, 1);
  const std::string pattern = userIdArgument(context, "remove");
  const Key key = context.findKey(pattern, keyring);
  showKey(context, key);
  // A user ID that names one of several: PGP 2.6 offers to remove just that one.
  const UserId* named = key.userIds.size() > 1 ? matchingUserId(key, pattern) : nullptr;
  if (named) {
    if (!context.terminal.confirm(
            "\nKey has more than one user ID.\nDo you want to remove the whole key", false,
            "Removing the whole key or one user ID")) {
      if (!context.terminal.confirm("Remove \"" + printable(named->text) + "\"", false,
                                    "Removing the user ID"))
        throw Failure(KeyringRemoveError, "Nothing removed.");
      return removeUserId(context, key, *named, keyring);
    }
  } else if (!context.terminal.confirm("Are you sure you want this key removed", false,
                                       "Removing the key")) {
    throw Failure(KeyringRemoveError, "Key not removed.");
  }
  bool withSecret = false;
  if (key.hasSecret) {
    withSecret = context.terminal.confirm(
        "\nKey or user ID is also present in secret keyring.\n"
        "Do you also want to remove it from the secret keyring",
        false, "Removing the secret key");
    if (!withSecret)
      throw Failure(KeyringRemoveError,
                    "GnuPG keeps a public key while its secret key exists; "
                    "nothing was removed.");
  }
  std::vector<std::string> args = Context::keyringArguments(keyring);
  args.insert(args.end(),
              {"--batch", "--yes", withSecret ? "--delete-secret-and-public-keys" : "--delete-keys",
               key.fingerprint});
  const GpgResult result = context.gpg(args, context.gpgOptions());
  if (result.exitCode != 0 || result.hasStatus("DELETE_PROBLEM") ||
      !keyIsGone(context, key.fingerprint, keyring))
    failGpg(result, KeyringRemoveError, "Key removal failed.");
  context.say("Key removed from key ring.");
}

void signKey(const Context& context) {
  const std::string keyring = argument(context, 1);
  const Key key = context.findKey(userIdArgument(context, "sign"), keyring);
  std::optional<Key> signer;
  if (context.invocation.localUser)
    signer = context.findKey(*context.invocation.localUser, {}, true);
  showKey(context, key);
  if (!context.terminal.confirm("\nAre you sure you want to sign this key", false,
                                "Signing the key"))
    throw Failure(KeySignatureError, "Key not signed.");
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

void removeSignatures(const Context& context) {
  const std::string userId = userIdArgument(context, "remove signatures from");
  const Key key = context.findKey(userId, argument(context, 1));
  showKey(context, key);
  requireTerminal(context, "Removing signatures");
  // gpg asks about each signature of the user ID in turn.
  const UserId* userIdToClean = matchingUserId(key, userId);
  const std::string uid = userIdToClean ? userIdToClean->hash : "1";
  const GpgResult result = context.gpg(
      {"--edit-key", key.fingerprint, "uid " + uid, "delsig", "save"}, interactiveOptions(context));
  if (result.exitCode != 0) failGpg(result, KeysigRemoveError, "Signature removal failed.");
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
  if (!context.terminal.confirm("Do you want to permanently revoke your public key\n"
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

}  // namespace

void keyCommand(const Context& context) {
  const std::string& modifiers = context.invocation.keyModifiers;
  switch (context.invocation.keyCommand) {
    case 'g': return generateKey(context);
    case 'a': return addKeys(context);
    case 'x': return extractKey(context);
    case 'v':
      return listKeys(context, modifiers.find('c') != std::string::npos ? ListingKind::Fingerprints
                                                                        : ListingKind::View);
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
