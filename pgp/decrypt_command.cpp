#include "commands.h"
#include "decryption.h"
#include "failure.h"
#include "listing.h"
#include "output_file.h"
#include "printable.h"

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace pgp {
namespace {

// PGP 2.6 looks for "name.pgp" and then "name.asc" when "name" is not there.
std::string findInput(const std::string& given) {
  if (isReadableFile(given)) return given;
  if (!hasExtension(given)) {
    for (const char* extension : {".pgp", ".asc"})
      if (isReadableFile(given + extension)) return given + extension;
  }
  requireReadable(given);  // says why not
  return given;
}

bool isDetachedSignature(const std::string& path) {
  if (path.size() > 4 && path.compare(path.size() - 4, 4, ".sig") == 0) return true;
  std::ifstream in(path, std::ios::binary);
  std::string first(29, '\0');
  in.read(first.data(), static_cast<std::streamsize>(first.size()));
  return in.gcount() == 29 && first == "-----BEGIN PGP SIGNATURE-----";
}

// The n-th blank-separated word of a status line's arguments.
std::string word(const std::string& text, size_t n) {
  size_t start = 0;
  for (size_t i = 0; i < n && start != std::string::npos; ++i) {
    start = text.find(' ', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos) return {};
  return text.substr(start, text.find(' ', start) - start);
}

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

std::string keyIdOf(const std::string& longId) {
  return longId.substr(longId.size() > 8 ? longId.size() - 8 : 0);
}

// The signed text of "note.sig": "note", as PGP 2.6 assumed, else the one
// file "note.<ending>" beside it (a signature made from "note.txt").
std::string signedTextFor(const std::string& signature) {
  const std::string text = dropExtension(signature);
  if (isReadableFile(text)) return text;
  std::string found;
  const std::string dir = directoryOf(text);
  const std::string stem = text.substr(dir.size()) + ".";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir.empty() ? "." : dir, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(stem, 0) != 0 || dir + name == signature || !entry.is_regular_file() ||
        name.find('.', stem.size()) != std::string::npos)
      continue;
    if (!found.empty()) return text;  // more than one: ask
    found = dir + name;
  }
  return found.empty() ? text : found;
}

void verifyDetached(const Context& context, const std::string& signature) {
  expectNoOutput();
  const Invocation& inv = context.invocation;
  std::string text = inv.arguments.size() > 1 ? inv.arguments[1] : signedTextFor(signature);
  if (!isReadableFile(text)) {
    context.say("File '" + signature + "' has signature, but with no text.");
    text = context.terminal.askLine("Please enter filename of material that signature applies to: ",
                                    "The name of the signed file");
    requireReadable(text);
  }
  context.say("File '" + signature + "' has signature, text is assumed to be in file '" + text +
              "'.");
  const GpgResult result = context.gpg(
      {"--verify", "--", fileOperand(signature), fileOperand(text)}, context.gpgOptions());
  const bool good = reportSignature(context, result, signature, false);
  if (!good || !result.succeeded("VALIDSIG"))
    failGpg(result, SignatureCheckError, "Signature check failed for '" + text + "'.");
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
  const std::string made =
      result.statusArgs("VALIDSIG") ? signatureMade(word(*result.statusArgs("VALIDSIG"), 2)) : "";
  if (auto good = result.statusArgs("GOODSIG")) {
    context.say("Good signature from " + signer(*good) + "." + made);
    return true;
  }
  // A signature that is right, by a key that is no longer valid: PGP 2.6 warned.
  for (const auto& [keyword, why] :
       {std::pair<const char*, const char*>{"REVKEYSIG", "the key that made it has been revoked"},
        {"EXPKEYSIG", "the key that made it has expired"},
        {"EXPSIG", "the signature has expired"}})
    if (auto stale = result.statusArgs(keyword)) {
      context.warn("Good signature from " + signer(*stale) + "." + made + "\nWARNING: " + why +
                   "; do not rely on it.");
      return false;
    }
  if (auto bad = result.statusArgs("BADSIG")) {
    context.warn("WARNING: Bad signature, doesn't match file contents!\n\nBad signature from " +
                 signer(*bad) + " (key ID " + printable(keyIdOf(word(*bad, 0))) + ")." +
                 (encrypted ? std::string() : badSignatureMade(context, signedFile)));
    return false;
  }
  if (auto missing = result.statusArgs("ERRSIG")) {
    context.warn("Key matching expected Key ID " + printable(keyIdOf(word(*missing, 0))) +
                 " not found in key ring '" + printable(context.ringName({})) +
                 "'.\nWARNING: Can't find the right public key-- can't check signature integrity." +
                 signatureMade(word(*missing, 4)));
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

bool deliverPlaintext(const Context& context, OutputFile* output, std::string screenText,
                      const std::string& storedName, const std::string& input,
                      const std::function<void(const std::string&)>& beforeCommit) {
  const Invocation& inv = context.invocation;
  if (inv.eyesOnly || storedName == "_CONSOLE") {
    // For your eyes only: shown on the screen, never left in a file.
    if (output) screenText = output->takeAndDiscard();
    context.say(
        "\nThis message is marked \"For your eyes only\".  Displaying it; no file is written.");
    // On a terminal the text cannot drive it; redirected, it is written as it is.
    if (::isatty(STDOUT_FILENO)) screenText = printableLines(screenText);
    std::fwrite(screenText.data(), 1, screenText.size(), stdout);
    std::fflush(stdout);
    return false;
  }
  if (inv.preserveName && !inv.output) {
    const std::string name = sanitizedFileName(storedName);
    const std::string& target = output->target();
    output->retarget(name.empty() ? target : directoryOf(target) + name, {input}, context.terminal);
  }
  if (beforeCommit) beforeCommit(output->target());
  output->commit();
  context.say("Plaintext filename: " + output->target());
  return true;
}

void decryptOrVerify(const Context& context) {
  const Invocation& inv = context.invocation;
  if (inv.arguments.empty())
    throw Failure(BadArgError, "No file name given.  For a usage summary, type:  pgp -h");
  const std::string input = findInput(inv.arguments[0]);
  if (isDetachedSignature(input)) return verifyDetached(context, input);
  if (inv.detached) return decryptSeparatingSignature(context, input);

  const std::string target = inv.output ? *inv.output : dropExtension(input);
  GpgOptions options = context.gpgOptions();
  options.answer = context.passPhrases.answers();
  std::vector<std::string> args = {"--output", gpgStandardOutput,
                                   inv.keepSignature ? "--unwrap" : "--decrypt", "--",
                                   fileOperand(input)};

  std::string screenText;
  std::unique_ptr<OutputFile> output;
  if (inv.eyesOnly) {
    options.onOutput = [&screenText](const char* data, size_t size) {
      screenText.append(data, size);
    };
  } else {
    output = std::make_unique<OutputFile>(target, std::vector<std::string>{input}, context.terminal,
                                          decryptionCode(input), inv.preserveName && !inv.output);
    options.output = output.get();
  }
  const GpgResult result = context.gpgWithRetries(args, options, [&] {
    screenText.clear();
    if (output) output->reset();
  });

  const bool encrypted = result.hasStatus("BEGIN_DECRYPTION");
  const bool dataOk =
      encrypted ? result.hasStatus("DECRYPTION_OKAY") && !result.hasStatus("DECRYPTION_FAILED")
                : result.hasStatus("PLAINTEXT");
  if (!dataOk || (inv.keepSignature && !encrypted)) reportDecryptFailure(context, result);
  if (encrypted) context.say("File is encrypted.  Secret key or pass phrase accepted.");
  const bool signatureOk = reportSignature(context, result, input, encrypted);
  if (result.exitCode != 0 && signatureOk) reportDecryptFailure(context, result);

  const auto plaintext = result.statusArgs("PLAINTEXT");
  const std::string storedName = plaintext ? percentDecoded(word(*plaintext, 2)) : std::string();
  deliverPlaintext(context, output.get(), std::move(screenText), storedName, input);
  if (!signatureOk) throw Failure(SignatureCheckError, "Signature check failed.");
}

}  // namespace pgp
