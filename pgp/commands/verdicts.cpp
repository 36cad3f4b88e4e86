#include "commands/verdicts.h"
#include "base/failure.h"
#include "base/printable.h"
#include "io/result_line.h"
#include "keystore/listing.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>

namespace pgp {
namespace {

// "Signature made 1994/05/01 12:30 GMT" for a time in seconds, as gpg gives it.
std::string signatureMade(const std::string& seconds) {
  const std::time_t when = static_cast<std::time_t>(std::strtoll(seconds.c_str(), nullptr, 10));
  if (when <= 0) return {};
  std::tm parts{};
  gmtime_r(&when, &parts);
  char text[48];
  std::snprintf(text, sizeof text, " %02d:%02d GMT", parts.tm_hour, parts.tm_min);
  return "\nSignature made " + pgpDate(when) + text;
}

// gpg does not say when a bad signature was made; the packets of a file
// that is not encrypted do ("created 1797928717").
std::string badSignatureMade(const Context& context, const std::string& file) {
  GpgOptions options = context.gpgOptions();
  options.verbose = 0;
  const GpgResult packets = context.gpg({"--list-packets", "--", fileOperand(file)}, options);
  const size_t signature = packets.output.find(":signature packet:");
  const size_t created = packets.output.find(" created ", signature);
  if (signature == std::string::npos || created == std::string::npos) return {};
  return signatureMade(packets.output.substr(created + 9, 20));
}

// A good signature by a key that is not valid (not certified by keys you
// trust enough) proves only that the key's holder made it: PGP 2.6 warned
// that the key may not belong to the user ID it bears.
std::string doubtAboutSigner(const GpgResult& result, const std::string& goodArgs) {
  const bool marginal = result.hasStatus("TRUST_MARGINAL");
  if (!marginal && !result.hasStatus("TRUST_UNDEFINED") && !result.hasStatus("TRUST_NEVER"))
    return {};
  const size_t blank = goodArgs.find(' ');
  const std::string userId =
      printable(percentDecoded(blank == std::string::npos ? "" : goodArgs.substr(blank + 1)));
  return std::string("\nWARNING:  Because this public key is not certified with ") +
         (marginal ? "enough trusted signatures" : "a trusted signature") +
         ", it is not known with high confidence that this public key actually belongs to: \"" +
         userId + "\".";
}

std::string keyIdOf(const std::string& longId) {
  return longId.substr(longId.size() > 8 ? longId.size() - 8 : 0);
}

// A good signature by a key you disabled: PGP 2.6 warned.
std::string disabledSigner(const Context& context, const GpgResult& result) {
  const auto valid = result.statusArgs("VALIDSIG");
  const std::string primary = valid ? statusWord(*valid, 9) : std::string();
  if (primary.empty() || !context.isDisabled(primary)) return {};
  return "\nWARNING:  The key that made this signature (" + keyIdOf(primary) + ") is disabled.";
}

}  // namespace

bool reportSignature(const Context& context, const GpgResult& result, const std::string& signedFile,
                     bool encrypted) {
  const auto signer = [](const std::string& args) {
    const size_t blank = args.find(' ');
    return "user \"" +
           printable(percentDecoded(blank == std::string::npos ? "" : args.substr(blank + 1))) +
           "\"";
  };
  const std::string made = result.statusArgs("VALIDSIG")
                               ? signatureMade(statusWord(*result.statusArgs("VALIDSIG"), 2))
                               : "";
  // The verdict is shown at every verbosity: mail programs run pgp with
  // +verbose=0 and look for it.
  if (auto good = result.statusArgs("GOODSIG")) {
    const std::string verdict = "Good signature from " + signer(*good) + "." + made +
                                doubtAboutSigner(result, *good) + disabledSigner(context, result);
    context.warn(verdict);
    resultLine::note(verdict);
    return true;
  }
  // A signature that is right, by a key that is no longer valid: PGP 2.6 warned.
  for (const auto& [keyword, why] :
       {std::pair<const char*, const char*>{"REVKEYSIG", "the key that made it has been revoked"},
        {"EXPKEYSIG", "the key that made it has expired"},
        {"EXPSIG", "the signature has expired"}})
    if (auto stale = result.statusArgs(keyword)) {
      const std::string verdict = "Good signature from " + signer(*stale) + "." + made +
                                  "\nWARNING: " + why + "; do not rely on it.";
      context.warn(verdict);
      resultLine::note(verdict);
      return false;
    }
  if (auto bad = result.statusArgs("BADSIG")) {
    const std::string verdict = "Bad signature from " + signer(*bad) + " (key ID " +
                                printable(keyIdOf(statusWord(*bad, 0))) + ")." +
                                (encrypted ? std::string() : badSignatureMade(context, signedFile));
    context.warn("WARNING: Bad signature, doesn't match file contents!\n\n" + verdict);
    resultLine::note(verdict + "\nThe file does not match it.");
    return false;
  }
  if (auto missing = result.statusArgs("ERRSIG")) {
    const std::string keyId = printable(keyIdOf(statusWord(*missing, 0)));
    context.warn("Key matching expected Key ID " + keyId + " not found in key ring '" +
                 printable(context.ringName({})) +
                 "'.\nWARNING: Can't find the right public key-- can't check signature integrity." +
                 signatureMade(statusWord(*missing, 4)));
    resultLine::note("The signature cannot be checked: the key " + keyId +
                     " is not in the key ring.");
    return false;
  }
  return true;  // not signed
}

[[noreturn]] void reportDecryptFailure(const Context& context, const GpgResult& result) {
  const bool conventional = result.hasStatus("NEED_PASSPHRASE_SYM");
  const ExitCode code = conventional ? DecrError : RsaDecrError;
  if (result.hasStatus("NODATA") && !result.hasStatus("BEGIN_DECRYPTION"))
    failGpg(result, UnknownFileError, "File is not a PGP file, or it is damaged.");
  if (result.hasStatus("NO_SECKEY") && !result.hasStatus("DECRYPTION_KEY") && !conventional)
    failGpg(result, RsaDecrError, "You do not have the secret key needed to decrypt this file.");
  if (result.badPassPhrase()) failGpg(result, code, "Error:  Bad pass phrase.");
  if (result.hasStatus("DECRYPTION_FAILED"))
    failGpg(result, code, "The file is damaged, or it was changed after it was encrypted.");
  failGpg(result, code, "Decryption failed.");
}

}  // namespace pgp
