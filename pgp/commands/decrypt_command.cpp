#include "base/failure.h"
#include "base/interruption.h"
#include "base/printable.h"
#include "commands/commands.h"
#include "commands/key_file.h"
#include "commands/plaintext.h"
#include "commands/separate_signature.h"
#include "commands/verdicts.h"
#include "common/write_all.h"
#include "gnupg/gpg_output.h"
#include "io/byte_source.h"
#include "io/held_output.h"
#include "io/output_file.h"
#include "io/result_line.h"
#include "io/wipe.h"
#include "keystore/listing.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

namespace pgp {
namespace {

// PGP 2.6 looks for "name.asc", "name.pgp" and then the signature
// "name.sig" when "name" is not there.
std::string findInput(const std::string& given) {
  if (isReadableFile(given)) return given;
  if (!hasExtension(given)) {
    for (const char* extension : {".asc", ".pgp", ".sig"})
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

// The start of a key file: an armoured key block, or a key packet first
// (tag 5 or 6).
bool isKeyData(const std::string& start) {
  if (start.empty()) return false;
  const unsigned char first = static_cast<unsigned char>(start[0]);
  const int tag = (first & 0x40) ? first & 0x3f : (first >> 2) & 0x0f;
  if ((first & 0x80) && (tag == 5 || tag == 6)) return true;
  const size_t armour = start.find("-----BEGIN PGP ");
  if (armour == std::string::npos || (armour > 0 && start[armour - 1] != '\n')) return false;
  for (const std::string block : {"PUBLIC KEY BLOCK-----", "PRIVATE KEY BLOCK-----"})
    if (start.compare(armour + 15, block.size(), block) == 0) return true;
  return false;
}

constexpr size_t keyFileStart = 4096;

bool isKeyFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string start(keyFileStart, '\0');
  in.read(start.data(), static_cast<std::streamsize>(start.size()));
  start.resize(static_cast<size_t>(in.gcount()));
  return isKeyData(start);
}

// The start of standard input, read as far as isKeyData needs: a binary
// packet's first byte, else the line of the first armour.
std::string startOfStandardInput() {
  std::string start;
  char block[keyFileStart];
  while (start.size() < keyFileStart) {
    const ssize_t n = ::read(STDIN_FILENO, block, keyFileStart - start.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      throw Failure(FileNotFoundError,
                    std::string("Cannot read standard input: ") + std::strerror(errno) + ".");
    if (n == 0) break;
    start.append(block, static_cast<size_t>(n));
    if (static_cast<unsigned char>(start[0]) & 0x80) break;
    const size_t armour = start.find("-----BEGIN PGP ");
    if (armour != std::string::npos && start.find('\n', armour) != std::string::npos) break;
  }
  return start;
}

// Standard input with its start, read already, given back: gpg reads it
// from the descriptor fd(). A regular file is wound back; anything else is
// passed on through a pipe, the start first, by a thread of its own.
class ReplayedInput {
 public:
  explicit ReplayedInput(const std::string& start) {
    const off_t back = static_cast<off_t>(start.size());
    if (::lseek(STDIN_FILENO, -back, SEEK_CUR) >= 0) return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
      throw Failure(InvalidFileError,
                    std::string("Cannot make a pipe: ") + std::strerror(errno) + ".");
    fd_ = fds[0];
    std::signal(SIGPIPE, SIG_IGN);  // gpg may stop reading early
    copier_ = std::thread([start, out = fds[1]] {
      char block[1 << 16];
      for (bool going = common::writeAll(out, start); going;) {
        const ssize_t n = ::read(STDIN_FILENO, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        going = n > 0 && common::writeAll(out, block, static_cast<size_t>(n));
      }
      ::close(out);
    });
  }
  ~ReplayedInput() {
    if (fd_ != STDIN_FILENO) ::close(fd_);
    // gpg has ended: the copier ends at its next write, or at the input's end.
    if (copier_.joinable()) copier_.detach();
  }
  ReplayedInput(const ReplayedInput&) = delete;
  ReplayedInput& operator=(const ReplayedInput&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_ = STDIN_FILENO;
  std::thread copier_;
};

// "pgp keyfile": PGP 2.6 offered to add the keys a file holds.
void addKeysFromFile(const Context& context, const std::string& file) {
  expectNoOutput();
  context.say("File '" + printable(file) + "' holds one or more keys.");
  // The keys are shown first, as PGP 2.6 showed them, so that the answer is an informed one.
  const int keys = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (keys < 0) requireReadable(file);
  listKeyFile(context, keys, {}, ListingKind::View, file);
  ::close(keys);
  if (!context.terminal.confirm("Do you want to add this keyfile to keyring '" +
                                    printable(context.ringName(context.publicRing())) + "'",
                                false, "Adding the keys"))
    return context.say("No keys were added.");
  const std::optional<GpgResult> result = importKeyFile(context, file, context.publicRing());
  if (!result) return context.say("No keys were added.");
  if (result->exitCode != 0 || !result->hasStatus("IMPORT_RES"))
    failGpg(*result, KeyringAddError, "Keys from '" + printable(file) + "' could not be added.");
  context.say("Keys from '" + printable(file) + "' added.");
}

// The armoured messages of a text file holding more than one, each from its
// BEGIN line to its END line; empty for any other file. It is read in blocks,
// given up at a NUL byte (no text: a binary message, whose first block
// nearly always holds one) or beyond 16 MiB.
std::vector<std::string> armouredMessages(const std::string& path) {
  constexpr size_t largest = 16 << 20;
  std::ifstream in(path, std::ios::binary);
  std::string text;
  char block[1 << 16];
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    const size_t n = static_cast<size_t>(in.gcount());
    if (std::memchr(block, '\0', n) || text.size() + n > largest) return {};
    text.append(block, n);
  }
  std::vector<std::string> messages;
  for (size_t at = 0; (at = text.find("-----BEGIN PGP ", at)) != std::string::npos;) {
    if (at > 0 && text[at - 1] != '\n') {
      at += 15;
      continue;
    }
    const bool clear = text.compare(at, 34, "-----BEGIN PGP SIGNED MESSAGE-----") == 0;
    const bool message = text.compare(at, 27, "-----BEGIN PGP MESSAGE-----") == 0;
    const std::string endLine = clear ? "-----END PGP SIGNATURE-----" : "-----END PGP MESSAGE-----";
    const size_t end = text.find(endLine, at);
    if (!(clear || message) || end == std::string::npos) {
      at += 15;
      continue;
    }
    const size_t stop = end + endLine.size();
    messages.push_back(text.substr(at, stop - at) + "\n");
    at = stop;
  }
  if (messages.size() < 2) messages.clear();
  return messages;
}

// An owner-only scratch copy of text, unnamed, read from its start.
int scratchCopy(const std::string& text) {
  const int fd = unnamedScratchFile("part");
  if (fd < 0) throw Failure(InvalidFileError, "Cannot make a scratch file.");
  if (!common::writeAll(fd, text)) {
    ::close(fd);
    throw Failure(InvalidFileError, "Cannot write a scratch file.");
  }
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

bool isSigned(const GpgResult& result) {
  for (const char* keyword : {"GOODSIG", "BADSIG", "ERRSIG", "EXPSIG", "EXPKEYSIG", "REVKEYSIG"})
    if (result.hasStatus(keyword)) return true;
  return false;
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
  GpgResult result = context.gpg({"--verify", "--", fileOperand(signature), fileOperand(text)},
                                 context.gpgOptions());
  // A text signature made with +charset was made on the text in PGP's
  // internal character set (textInInternalCharset), so it is checked on
  // that too when the file as it is does not match.
  const int plain = convertsText(inv.settings.textCharset) && result.hasStatus("BADSIG")
                        ? ::open(text.c_str(), O_RDONLY | O_CLOEXEC)
                        : -1;
  if (plain >= 0) {
    GpgOptions options = context.gpgOptions();
    options.stdinFd = textInInternalCharset(plain, inv.settings.textCharset);
    GpgResult converted = context.gpg({"--verify", "--", fileOperand(signature), "-"}, options);
    ::close(options.stdinFd);
    if (converted.succeeded("VALIDSIG")) result = std::move(converted);
  }
  const bool good = reportSignature(context, result, signature, false);
  if (!good || !result.succeeded("VALIDSIG"))
    failGpg(result, SignatureCheckError, "Signature check failed for '" + text + "'.");
}

// -b: the plaintext, and its signature written beside it. The signature of
// a clear-signed file is separate text already: it is decrypted as without -b.
void separateSignature(const Context& context, const std::string& input) {
  const Invocation& inv = context.invocation;
  if (looksArmored(input) && isClearSigned(input)) {
    context.say(
        "Note: the signature of a clear-signed file is already separate text; -b is ignored.");
    Invocation plain = inv;
    plain.detached = false;
    if (inv.filter) {  // input is standard input's copy; the text goes to standard output
      plain.filter = false;
      plain.arguments = {input};
      plain.output = std::string(1, '-');
    }
    return decryptOrVerify(Context(plain));
  }
  decryptSeparatingSignature(context, input);
}

// The file gpg wrote into fd, converted in place (byte for byte) into the
// local character set.
void fileToLocalCharset(const std::string& charset, int fd, const std::string& name) {
  char block[65536];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, block, sizeof block, at);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return;
    toLocalCharset(charset, block, n < 0 ? 0 : static_cast<size_t>(n));
    if (n < 0 || ::pwrite(fd, block, static_cast<size_t>(n), at) != n)
      throw Failure(InvalidFileError, "Cannot convert the text of '" + printable(name) +
                                          "' to its character set: " + std::strerror(errno) + ".");
    at += n;
  }
}

// One message: input names it (inputFd, when not -1, holds it), target is
// the plaintext's name ("-": standard output). False when it was not signed.
bool decryptOne(const Context& context, const std::string& input, int inputFd,
                const std::string& target) {
  const Invocation& inv = context.invocation;
  GpgOptions options = context.gpgOptions();
  options.answer = context.passPhrases.answers();
  options.givenOnPipe = true;
  options.keysAnnounced = true;
  options.stdinFd = inputFd;
  std::vector<std::string> args = context.publicRingArguments();
  args.insert(args.end(),
              {"--output", gpgStandardOutput, inv.keepSignature ? "--unwrap" : "--decrypt", "--",
               inputFd >= 0 ? "-" : fileOperand(input)});

  std::string screenText;
  std::unique_ptr<OutputFile> output;
  std::function<void()> undo = [] {};
  if (inv.eyesOnly) {
    options.onOutput = [&screenText](const char* data, size_t size) {
      screenText.append(data, size);
    };
  } else if (target == "-") {
    undo = attachStandardOutput(options, inv.settings, false);
  } else {
    output = std::make_unique<OutputFile>(target, std::vector<std::string>{input}, context.terminal,
                                          decryptionCode(input), inv.preserveName && !inv.output);
    options.output = output.get();
  }
  const GpgResult result = context.gpgWithRetries(args, options, [&] {
    screenText.clear();
    if (output) output->reset();
    undo();
    return canReadAgain(inputFd, input);
  });

  const bool encrypted = result.hasStatus("BEGIN_DECRYPTION");
  const bool dataOk =
      encrypted ? result.hasStatus("DECRYPTION_OKAY") && !result.hasStatus("DECRYPTION_FAILED")
                : result.hasStatus("PLAINTEXT");
  if (!dataOk || (inv.keepSignature && !encrypted)) reportDecryptFailure(context, result);
  if (encrypted) context.say("File is encrypted.  Secret key or pass phrase accepted.");
  const bool signatureOk = reportSignature(context, result, input, encrypted);
  if (result.exitCode != 0 && signatureOk) reportDecryptFailure(context, result);

  // The text of a text-mode message ("t", as PGP 2.6 and gpg's --textmode
  // write it) comes back in the local character set +charset names; binary
  // data as it is.
  const auto plaintext = result.statusArgs("PLAINTEXT");
  const std::string& charset = inv.settings.textCharset;
  const bool convert = convertsText(charset) && plaintext && statusWord(*plaintext, 0) == "74";
  if (convert) {
    toLocalCharset(charset, screenText.data(), screenText.size());
    if (output) fileToLocalCharset(charset, output->fd(), target);
  }
  if (target == "-" && !inv.eyesOnly) {
    if (options.onOutput) options.onOutput(nullptr, 0);
    if (convert)
      heldOutput::release(
          [&charset](char* data, size_t size) { toLocalCharset(charset, data, size); });
    else
      heldOutput::release();
  } else {
    const std::string storedName =
        plaintext ? percentDecoded(statusWord(*plaintext, 2)) : std::string();
    deliverPlaintext(context, output.get(), std::move(screenText), storedName, input);
  }
  if (!signatureOk) throw Failure(SignatureCheckError, "Signature check failed.");
  return isSigned(result);
}

// +keepbinary: the binary message inside an armoured input ("letter.asc")
// is kept beside it as "letter.pgp", as PGP 2.6 kept its intermediate file.
void keepBinaryMessage(const Context& context, const std::string& input) {
  std::ifstream in(input, std::ios::binary);
  std::string start(4096, '\0');
  in.read(start.data(), static_cast<std::streamsize>(start.size()));
  start.resize(static_cast<size_t>(in.gcount()));
  const size_t begin = start.find("-----BEGIN PGP MESSAGE-----");
  if (begin == std::string::npos || (begin > 0 && start[begin - 1] != '\n')) return;
  const std::string target = forceExtension(input, ".pgp");
  if (target == input) return;
  OutputFile output(target, {input}, context.terminal, decryptionCode(input));
  GpgOptions options = context.gpgOptions();
  options.output = &output;
  const GpgResult result =
      context.gpg({"--output", gpgStandardOutput, "--dearmor", "--", fileOperand(input)}, options);
  if (result.exitCode != 0)
    failGpg(result, InvalidFileError, "The binary message could not be kept in '" + target + "'.");
  output.commit();
  context.say("Binary message kept in '" + target + "'.");
  resultLine::note("Kept the binary message in '" + target + "'.");
}

// The plaintext's name: -o, else the second argument ("pgp letter
// letter.txt"), else the input's name without its ending.
std::string plaintextName(const Invocation& inv, const std::string& input) {
  if (inv.filter) return "-";
  if (inv.output) return *inv.output;
  if (inv.arguments.size() > 1) return inv.arguments[1];
  return dropExtension(input);
}

// -fb reads the message on standard input by name, and more than once, so
// it is copied first into an owner-only scratch file; that is overwritten
// with pseudo-random data and removed when done, as it may hold a signed
// plaintext (an interruption removes its name at once).
class StandardInputCopy {
 public:
  StandardInputCopy() {
    path_ = scratchFilePattern("input");
    fd_ = name_.create(path_);
    if (fd_ < 0)
      throw Failure(InvalidFileError,
                    std::string("Cannot make a scratch file: ") + std::strerror(errno) + ".");
    try {
      copyStandardInput();
    } catch (const Failure&) {
      discard();
      throw;
    }
  }
  ~StandardInputCopy() { discard(); }
  StandardInputCopy(const StandardInputCopy&) = delete;
  StandardInputCopy& operator=(const StandardInputCopy&) = delete;
  const std::string& path() const { return path_; }

 private:
  void copyStandardInput() {
    char block[65536];
    for (ssize_t n; (n = ::read(STDIN_FILENO, block, sizeof block)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || !common::writeAll(fd_, block, static_cast<size_t>(n)))
        throw Failure(InvalidFileError,
                      std::string("Cannot copy standard input: ") + std::strerror(errno) + ".");
    }
  }
  void discard() {
    overwriteWithRandomData(fd_);
    ::close(fd_);
    ::unlink(path_.c_str());
  }

  interruption::TemporaryName name_;
  std::string path_;
  int fd_ = -1;
};

}  // namespace

void decryptOrVerify(const Context& context) {
  const Invocation& inv = context.invocation;
  if (inv.arguments.empty() && !inv.filter)
    throw Failure(BadArgError, "No file name given.  For a usage summary, type:  pgp -h");
  if (inv.filter && inv.detached) {
    // The plaintext goes to standard output, its signature certificate
    // into the file -o names.
    if (!inv.output)
      throw Failure(BadArgError,
                    "With -f, -b writes the signature certificate into the file that -o names "
                    "(standard output holds the plaintext).");
    const StandardInputCopy message;
    return separateSignature(context, message.path());
  }
  if (inv.filter) {
    expectNoOutput();  // standard output is the output
    // A key block (a public key attached to a mail) is listed, as -kvf lists it.
    const std::string start = startOfStandardInput();
    if (isKeyData(start)) {
      const int keys = scratchCopy(start + readKeyFile("-"));
      listKeyFile(context, keys, {}, ListingKind::View);
      ::close(keys);
      return;
    }
    const ReplayedInput input(start);
    const bool signedMessage = decryptOne(context, "-", input.fd(), "-");
    if (inv.settings.batchMode && !signedMessage)
      throw Failure(InvalidFileError, "The message has no signature.");
    return;
  }
  const std::string input = findInput(inv.arguments[0]);
  if (isDetachedSignature(input)) return verifyDetached(context, input);
  if (isKeyFile(input)) return addKeysFromFile(context, input);
  if (inv.detached) return separateSignature(context, input);

  const std::string target = plaintextName(inv, input);
  const std::vector<std::string> messages = armouredMessages(input);
  if (messages.empty()) {
    const bool signedMessage = decryptOne(context, input, -1, target);
    if (inv.settings.keepBinary) keepBinaryMessage(context, input);
    if (!signedMessage && inv.settings.batchMode)
      throw Failure(InvalidFileError, "The message has no signature.");
    return;
  }
  // Several messages: each in turn, the second into "TARGET.2" and so on;
  // one that fails does not stop the others.
  // +batchmode: as PGP 2.6, exit 0 when a signature was good and nothing failed.
  std::optional<Failure> first;
  bool anySigned = false;
  for (size_t i = 0; i < messages.size(); ++i) {
    context.say("Message " + std::to_string(i + 1) + " of " + std::to_string(messages.size()) +
                " in '" + printable(input) + "':");
    const int fd = scratchCopy(messages[i]);
    try {
      const std::string name =
          i == 0 || target == "-" ? target : target + "." + std::to_string(i + 1);
      anySigned = decryptOne(context, input, fd, name) || anySigned;
    } catch (const Failure& failure) {
      if (interruption::happened()) throw;
      context.warn(failure.what());
      if (!first) first = failure;
    }
    ::close(fd);
  }
  if (first) throw *first;
  if (!anySigned && inv.settings.batchMode)
    throw Failure(InvalidFileError, "No message has a signature.");
}

}  // namespace pgp
