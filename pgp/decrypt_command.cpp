#include "commands.h"
#include "decryption.h"
#include "failure.h"
#include "held_output.h"
#include "interruption.h"
#include "key_file.h"
#include "listing.h"
#include "output_file.h"
#include "printable.h"
#include "result_line.h"
#include "wipe.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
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

// A good signature by a key you disabled: PGP 2.6 warned.
std::string disabledSigner(const Context& context, const GpgResult& result) {
  const auto valid = result.statusArgs("VALIDSIG");
  const std::string primary = valid ? word(*valid, 9) : std::string();
  if (primary.empty()) return {};
  for (const Key& key : context.listKeys({}, Context::KeyDetail::Validity, {primary}))
    if (key.fingerprint == primary && key.disabled)
      return "\nWARNING:  The key that made this signature (" + key.shortId() + ") is disabled.";
  return {};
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
      const auto writeAll = [out](const char* data, size_t size) {
        while (size > 0) {
          const ssize_t n = ::write(out, data, size);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) return false;
          data += n;
          size -= static_cast<size_t>(n);
        }
        return true;
      };
      char block[1 << 16];
      for (bool going = writeAll(start.data(), start.size()); going;) {
        const ssize_t n = ::read(STDIN_FILENO, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        going = n > 0 && writeAll(block, static_cast<size_t>(n));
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
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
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
  const GpgResult result = context.gpg(
      {"--verify", "--", fileOperand(signature), fileOperand(text)}, context.gpgOptions());
  const bool good = reportSignature(context, result, signature, false);
  if (!good || !result.succeeded("VALIDSIG"))
    failGpg(result, SignatureCheckError, "Signature check failed for '" + text + "'.");
}

// The pager of +pager (else of the PAGER variable; "pgp" or none: the text
// is written as it is) shows text on the terminal: started as a program with
// its words as arguments, never through a shell. False when there is none
// or it cannot be started.
bool showThroughPager(const Context& context, const std::string& text) {
  std::string pager = context.settings.pager;
  if (pager.empty())
    if (const char* variable = std::getenv("PAGER")) pager = variable;
  std::vector<std::string> words;
  for (size_t at = 0; (at = pager.find_first_not_of(" \t", at)) != std::string::npos;) {
    const size_t end = pager.find_first_of(" \t", at);
    words.push_back(pager.substr(at, end - at));
    at = end;
  }
  if (words.empty() || words[0] == "pgp") return false;
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[0]);
  if (failed != 0) {
    ::close(pipeFds[1]);
    context.warn("The pager '" + printable(words[0]) + "' cannot be started; the text follows.");
    return false;
  }
  const auto oldPipeSignal = std::signal(SIGPIPE, SIG_IGN);  // the pager may quit early
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(pipeFds[1], text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(pipeFds[1]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::signal(SIGPIPE, oldPipeSignal);
  return true;
}

// PGP 2.6's own pager: text on the terminal one screenful at a time, with
// its "More" prompt: a blank shows the next screenful, Enter the next line,
// Q ends. Without a terminal to read the keys from, all of it is written.
void showByScreenful(const std::string& text) {
  const auto write = [](const std::string& part) {
    std::fwrite(part.data(), 1, part.size(), stdout);
    std::fflush(stdout);
  };
  winsize size{};
  const int rows =
      ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 2 ? size.ws_row : 24;
  const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  termios saved{};
  if (tty < 0 || ::tcgetattr(tty, &saved) != 0) {
    if (tty >= 0) ::close(tty);
    return write(text);
  }
  size_t at = 0;
  for (int lines = rows - 1; at < text.size();) {
    for (; lines > 0 && at < text.size(); --lines) {
      const size_t end = text.find('\n', at);
      const size_t next = end == std::string::npos ? text.size() : end + 1;
      write(text.substr(at, next - at));
      at = next;
    }
    if (at >= text.size()) break;
    const std::string prompt = "More -- " + std::to_string(at * 100 / text.size()) +
                               "% -- Hit space for next screen, Enter for new line, Q to quit --";
    write(prompt);
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(tty, TCSADRAIN, &raw);
    char key = 'q';
    while (::read(tty, &key, 1) < 0 && errno == EINTR) {
    }
    ::tcsetattr(tty, TCSADRAIN, &saved);
    write("\r" + std::string(prompt.size(), ' ') + "\r");
    if (key == 'q' || key == 'Q') break;
    lines = key == '\n' || key == '\r' ? 1 : rows - 1;
  }
  ::close(tty);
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
                                printable(keyIdOf(word(*bad, 0))) + ")." +
                                (encrypted ? std::string() : badSignatureMade(context, signedFile));
    context.warn("WARNING: Bad signature, doesn't match file contents!\n\n" + verdict);
    resultLine::note(verdict + "\nThe file does not match it.");
    return false;
  }
  if (auto missing = result.statusArgs("ERRSIG")) {
    const std::string keyId = printable(keyIdOf(word(*missing, 0)));
    context.warn("Key matching expected Key ID " + keyId + " not found in key ring '" +
                 printable(context.ringName({})) +
                 "'.\nWARNING: Can't find the right public key-- can't check signature integrity." +
                 signatureMade(word(*missing, 4)));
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
    // Only text you asked to see (-m) may go to a pager: a message its sender
    // marked for your eyes only never leaves pgp.
    if (::isatty(STDOUT_FILENO)) {
      screenText = printableLines(screenText);
      if (!(inv.eyesOnly && storedName != "_CONSOLE" && showThroughPager(context, screenText)))
        showByScreenful(screenText);
      resultLine::note("The text was shown in the window only; no file was written.");
      return false;
    }
    std::fwrite(screenText.data(), 1, screenText.size(), stdout);
    std::fflush(stdout);
    resultLine::note("The text was shown in the window only; no file was written.");
    return false;
  }
  // A PKZIP archive under a name pgp chose is named as such, as PGP 2.6 named it.
  char start[4];
  if (!inv.preserveName && !inv.output && inv.arguments.size() < 2 &&
      !hasExtension(output->target()) && ::pread(output->fd(), start, 4, 0) == 4 &&
      std::memcmp(start, "PK\x03\x04", 4) == 0)
    output->retarget(output->target() + ".zip", {input}, context.terminal);
  if (inv.preserveName && !inv.output) {
    const std::string name = sanitizedFileName(storedName);
    const std::string& target = output->target();
    output->retarget(name.empty() ? target : directoryOf(target) + name, {input}, context.terminal);
  }
  if (beforeCommit) beforeCommit(output->target());
  output->commit();
  context.say("Plaintext filename: " + fullPath(output->target()));
  resultLine::note("Wrote '" + fullPath(output->target()) + "'.");
  return true;
}

namespace {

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

  if (target == "-" && !inv.eyesOnly) {
    if (options.onOutput) options.onOutput(nullptr, 0);
    heldOutput::release();
  } else {
    const auto plaintext = result.statusArgs("PLAINTEXT");
    const std::string storedName = plaintext ? percentDecoded(word(*plaintext, 2)) : std::string();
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
      if (n < 0 || ::write(fd_, block, static_cast<size_t>(n)) != n)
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
    return decryptSeparatingSignature(context, message.path());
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
  if (inv.detached) return decryptSeparatingSignature(context, input);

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
