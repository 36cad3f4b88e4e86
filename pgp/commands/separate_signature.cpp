// Decryption with -b, as PGP 2.6 did it: the plaintext is written as usual
// and the signature, instead of only being checked, is written beside it as a
// signature certificate (".sig"), then checked against the plaintext.
//
// gpg --unwrap takes off the encryption and leaves the signed message; the
// packet reader takes that apart into literal data and signature packets.

#include "commands/separate_signature.h"
#include "base/failure.h"
#include "commands/plaintext.h"
#include "commands/verdicts.h"
#include "common/write_all.h"
#include "io/armor_writer.h"
#include "io/byte_source.h"
#include "io/output_file.h"
#include "keystore/packet_reader.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

namespace pgp {
namespace {

class InputFile {
 public:
  explicit InputFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0)
      throw Failure(FileNotFoundError,
                    "File '" + path + "' cannot be read: " + std::strerror(errno) + ".");
  }
  ~InputFile() { ::close(fd_); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The binary message of a file, read through its armour when it has one.
class MessageReader {
 public:
  MessageReader(int fd, bool armoredText, const std::string& name) : file_(fd, name) {
    if (armoredText) armor_ = std::make_unique<ArmorDecoder>(file_);
  }
  ByteSource& source() { return armor_ ? static_cast<ByteSource&>(*armor_) : file_; }
  bool clearSigned() { return armor_ && armor_->blockType() == "SIGNED MESSAGE"; }

 private:
  FileSource file_;
  std::unique_ptr<ArmorDecoder> armor_;
};

std::optional<int> firstPacketTag(const std::string& input, bool armoredText) {
  InputFile file(input);
  MessageReader reader(file.fd(), armoredText, "'" + input + "'");
  const auto header = readPacketHeader(reader.source());
  return header ? std::optional<int>(header->tag) : std::nullopt;
}

bool startsEncrypted(const std::string& input, bool armoredText) {
  const auto tag = firstPacketTag(input, armoredText);
  return tag == PublicKeySessionKeyTag || tag == SymmetricSessionKeyTag;
}

}  // namespace

bool isClearSigned(const std::string& input) {
  InputFile file(input);
  MessageReader reader(file.fd(), true, "'" + input + "'");
  return reader.clearSigned();
}

namespace {

// gpg removes the encryption layer into scratch, which is never committed:
// it is wiped and removed when done.
void unwrapInto(const Context& context, const std::string& input, OutputFile& scratch) {
  GpgOptions options = context.gpgOptions();
  options.answer = context.passPhrases.answers();
  options.givenOnPipe = true;
  options.output = &scratch;
  const GpgResult result = context.gpgWithRetries(
      {"--output", gpgStandardOutput, "--unwrap", "--decrypt", "--", fileOperand(input)}, options,
      [&] {
        scratch.reset();
        return canReadAgain(-1, input);
      });
  if (result.exitCode != 0 || !result.hasStatus("DECRYPTION_OKAY") ||
      result.hasStatus("DECRYPTION_FAILED"))
    reportDecryptFailure(context, result);
  context.say("File is encrypted.  Secret key or pass phrase accepted.");
  ::lseek(scratch.fd(), 0, SEEK_SET);
}

// The signature certificate, complete in its scratch file, not yet in place.
std::unique_ptr<OutputFile> writeSignature(const Context& context, const std::string& signatures,
                                           const std::string& target, bool armor,
                                           const std::string& input) {
  auto file = std::make_unique<OutputFile>(target, std::vector<std::string>{input},
                                           context.terminal, decryptionCode(input));
  const std::string data =
      armor ? armored(signatures, "SIGNATURE", context.settings.armorVersion) : signatures;
  file->write(data.data(), data.size());
  return file;
}

// gpg checks the separated signature against the text it belongs to.
void checkSeparatedSignature(const Context& context, const std::string& signature,
                             const OutputFile* text, const std::string& screenText) {
  GpgOptions options = context.gpgOptions();
  if (!text) options.stdinData = screenText;  // eyes only: the text never reached a file
  const GpgResult result = context.gpg({"--verify", "--", fileOperand(signature),
                                        text ? fileOperand(text->target()) : std::string("-")},
                                       options);
  if (!reportSignature(context, result, signature, false) || !result.succeeded("VALIDSIG"))
    failGpg(result, SignatureCheckError, "Signature check failed.");
}

void writeStandardOutput(const std::string& text) {
  if (!common::writeAll(STDOUT_FILENO, text))
    throw Failure(InvalidFileError,
                  std::string("Cannot write to standard output: ") + std::strerror(errno) + ".");
}

}  // namespace

ExitCode decryptionCode(const std::string& input) {
  try {
    return firstPacketTag(input, looksArmored(input)) == SymmetricSessionKeyTag ? DecrError
                                                                                : RsaDecrError;
  } catch (const Failure&) {
    return RsaDecrError;  // not a PGP file: gpg will say so
  }
}

void decryptSeparatingSignature(const Context& context, const std::string& input) {
  const Invocation& inv = context.invocation;
  const bool armoredInput = looksArmored(input);
  if (inv.keepSignature)
    context.say("Note: with -b the signature is kept in a file of its own; -d adds nothing.");

  const std::string target = inv.output ? *inv.output : dropExtension(input);
  std::unique_ptr<OutputFile> scratch;
  std::unique_ptr<InputFile> plainInput;
  int messageFd;
  if (startsEncrypted(input, armoredInput)) {
    scratch = std::make_unique<OutputFile>(target, std::vector<std::string>{input},
                                           context.terminal, decryptionCode(input), true);
    unwrapInto(context, input, *scratch);
    messageFd = scratch->fd();
  } else {
    plainInput = std::make_unique<InputFile>(input);
    messageFd = plainInput->fd();
  }
  MessageReader reader(messageFd, !scratch && armoredInput,
                       scratch ? "the decrypted message" : "'" + input + "'");

  // In filter mode (-fb) the plaintext is kept here until its signature is
  // checked, then written to standard output.
  std::string screenText;
  std::unique_ptr<OutputFile> output;
  if (!inv.eyesOnly && !inv.filter)
    output = std::make_unique<OutputFile>(target, std::vector<std::string>{input}, context.terminal,
                                          decryptionCode(input), inv.preserveName && !inv.output);
  const SignedMessage message =
      splitSignedMessage(reader.source(), [&](const char* data, size_t size) {
        if (output)
          output->write(data, size);
        else
          screenText.append(data, size);
      });

  if (message.fileName == "_CONSOLE" && output) {
    screenText = output->takeAndDiscard();
    output.reset();
  }
  // Both files are complete before either gets its name, and a plaintext
  // whose certificate cannot be put beside it is withdrawn: the job leaves
  // both or neither.
  std::unique_ptr<OutputFile> certificate;
  const auto prepareCertificate = [&](const std::string& plaintextName) {
    if (!message.signatures.empty())
      certificate =
          writeSignature(context, message.signatures, forceExtension(plaintextName, ".sig"),
                         context.settings.armor || armoredInput, input);
  };
  bool inFile = false;
  if (inv.filter) {
    // -o names the certificate itself; the plaintext goes out as it is.
    if (!message.signatures.empty())
      certificate = writeSignature(context, message.signatures, defaultExtension(target, ".sig"),
                                   context.settings.armor || armoredInput, input);
    writeStandardOutput(screenText);
  } else {
    inFile = deliverPlaintext(context, output.get(), screenText, message.fileName, input,
                              prepareCertificate);
    if (!inFile) prepareCertificate(target);
  }
  if (!certificate) {
    context.say("Note: the file is not signed, so there is no signature to separate (-b).");
    return;
  }
  try {
    certificate->commit();
  } catch (const Failure&) {
    if (inFile) output->withdraw();
    throw;
  }
  context.say("Signature certificate written to file '" + fullPath(certificate->target()) + "'.");
  checkSeparatedSignature(context, certificate->target(), inFile ? output.get() : nullptr,
                          screenText);
}

}  // namespace pgp
