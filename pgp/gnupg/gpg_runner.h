#pragma once
// Runs gpg as a child process with an argument vector (never a shell) and
// collects what proves its result: the exit status and the "[GNUPG:]" lines
// of --status-fd.
//
// gpg asks nothing on its own: it runs with --pinentry-mode loopback, so no
// pinentry of gpg's agent ever takes pgp's terminal, and each of its
// questions (a pass phrase, a yes or no) comes as a status line that pgp
// answers through --command-fd, asking the user itself where it must. A pass
// phrase reaches gpg only through that pipe; PGPPASS, PGPPASSFD and GPG_TTY
// are taken out of gpg's environment.

#include "base/secret_string.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pgp {

class OutputFile;

// One of gpg's questions.
struct GpgPrompt {
  std::string kind;           // "GET_HIDDEN" (a pass phrase), "GET_LINE", "GET_BOOL"
  std::string keyword;        // "passphrase.enter", "gen_revoke.okay", ...
  std::string userIdHint;     // the user ID of the key whose pass phrase is asked
  std::string keyIdHint;      // that key's ID, 16 hex digits
  bool conventional = false;  // the pass phrase of conventional encryption
  std::string consideredKey;  // the fingerprint of the key gpg looked at last (KEY_CONSIDERED)
};

// The answer to a question, or nullopt when there is none: gpg then gives up.
// It may be a pass phrase: it is written into gpg's command pipe and wiped.
using GpgAnswer = std::function<std::optional<SecretString>(const GpgPrompt&)>;

struct GpgOptions {
  std::string homeDir;  // --homedir when not empty
  int verbose = 1;      // 0 quiet, 1 normal, 2 gpg's own messages shown
  // gpg talks with the user on the terminal: standard input, output and
  // error are pgp's, and gpg asks its own questions there.
  bool interactive = false;
  // gen-revoke refuses --batch; it runs with --no-tty and scripted answers.
  bool batch = true;
  GpgAnswer answer;
  int stdinFd = -1;                      // -1: /dev/null, or stdinData when given
  std::optional<std::string> stdinData;  // small input (a key block) fed through a pipe
  // gpg's standard output (with interactive, pgp's own): an output file's
  // scratch file itself, so that the data does not pass through pgp (when
  // gpg fails, pgp finds out whether the file system refused the data and
  // names why: OutputFile::requireRoom); else a pipe that pgp empties into a
  // streaming consumer, else into GpgResult::output.
  OutputFile* output = nullptr;
  std::function<void(const char*, size_t)> onOutput;
  // A pass phrase handed to gpg on a pipe of its own (--passphrase-fd):
  // gpg takes it for every pass phrase it needs and asks for none, and for
  // conventional encryption it needs no agent to get one.
  const SecretString* passPhrase = nullptr;
  // Called once gpg has started, before the pass phrase above is handed to
  // it. gpg reads its pass phrase first of all, before it reads the message
  // or asks its agent for anything, so what this does (the agent made to
  // forget) is done before gpg can use a key, while gpg starts up.
  std::function<void()> beforePassPhrase;
  // gpg's agent may keep the pass phrases of conventional encryption and
  // decryption in its cache (else --no-symkey-cache).
  bool agentCache = false;
  // For GnupgSession::startGpg: the pass phrase given to pgp goes to gpg on the
  // pipe above (encryption, signing, decryption); the work unlocks no
  // secret key (conventional encryption alone), so gpg's agent is not made
  // to forget any.
  bool givenOnPipe = false;
  bool unlocksNoKey = false;
  // How many marginally or completely trusted introducers make a key valid
  // in gpg's web of trust, and how long a chain may be: PGP 2.6's defaults
  // unless its settings say otherwise. gpg takes no fewer than 2 marginal
  // introducers (see Settings::marginalsNeeded).
  int marginalsNeeded = 2;
  int completesNeeded = 1;
  int maxCertDepth = 4;
  // A decryption: gpg unlocks a secret key only for a public-key packet
  // of the message, nested ones too, and names each such packet first
  // (ENC_TO). A run that named none unlocked nothing, so the agent is
  // not asked to forget after it (a message encrypted with a pass phrase
  // alone); it still forgets before it.
  bool keysAnnounced = false;
};

struct GpgResult {
  bool started = false;
  int exitCode = -1;                // -1 when killed by a signal
  std::vector<std::string> status;  // status lines without the "[GNUPG:] " prefix
  std::string output;               // stdout when captured without onOutput
  std::string errors;               // gpg's stderr when captured
  bool passPhraseRefused = false;   // gpg asked for a pass phrase and none could be given

  bool hasStatus(const std::string& keyword) const;
  // The first status line starting with keyword, without the keyword.
  std::optional<std::string> statusArgs(const std::string& keyword) const;
  // Success: exit code 0 and the status line that proves the operation.
  bool succeeded(const std::string& provingKeyword) const;
  // gpg said that a pass phrase was wrong (a status line, or an error code).
  bool badPassPhrase() const;
  // gpg's last message line, "gpg: ..." prefix removed, for a failure report.
  std::string lastError() const;
};

// Program used for gpg; "gpg" unless PGP_GPG_PROGRAM names another (tests use
// it to simulate a missing gpg).
std::string gpgProgram();

// A file name as gpg must get it after "--": "-" would be standard input,
// "-&N" descriptor N (gpg runs with --enable-special-filenames).
std::string fileOperand(const std::string& path);

// gpg's --output for what pgp takes from it: its standard output, named as a
// descriptor so that gpg writes it in blocks of 8 KiB rather than 4.
inline constexpr char gpgStandardOutput[] = "-&1";

// The n-th blank-separated word of a status line's arguments.
std::string statusWord(const std::string& text, size_t n);

// Text of a status line with gpg's %XX escapes undone.
std::string percentDecoded(const std::string& text);

// A gpg started and not yet waited for, so that a listing can run beside
// other work: finish() gathers what it said and waits for its end; a run
// never finished is stopped.
class GpgRun {
 public:
  GpgRun(const std::vector<std::string>& arguments, const GpgOptions& options);
  ~GpgRun();
  GpgRun(const GpgRun&) = delete;
  GpgRun& operator=(const GpgRun&) = delete;
  GpgResult finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Runs one of GnuPG's helper programs (gpg-connect-agent) with an argument
// vector, its standard streams on /dev/null; true when it ended with 0.
bool runGnupgHelper(const std::vector<std::string>& argv);

}  // namespace pgp
