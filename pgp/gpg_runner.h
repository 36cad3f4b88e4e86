#pragma once
// Runs gpg as a child process with an argument vector (never a shell) and
// collects what proves its result: the exit status and the "[GNUPG:]" lines
// of --status-fd. A pass phrase reaches gpg only through a pipe
// (--passphrase-fd); PGPPASS and PGPPASSFD are taken out of its environment.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pgp {

struct GpgOptions {
  std::string homeDir;                    // --homedir when not empty
  std::optional<std::string> passPhrase;  // fed through a pipe with loopback pinentry
  bool mayAsk = false;                   // without a pass phrase, gpg's pinentry may ask on the tty
  bool interactive = false;              // gpg talks with the user; its stderr is not captured
  int verbose = 1;                       // 0 quiet, 1 normal, 2 gpg's own messages shown
  int stdinFd = -1;                      // -1: /dev/null, or stdinData when given
  std::optional<std::string> stdinData;  // small input (a key block) fed through a pipe
  std::optional<std::string> commands;   // answers for --command-fd, fed through a pipe
  int stdoutFd = -1;                     // -1: captured into GpgResult::output (or onOutput)
  std::function<void(const char*, size_t)> onOutput;  // streaming consumer of stdout
};

struct GpgResult {
  bool started = false;
  int exitCode = -1;                // -1 when killed by a signal
  std::vector<std::string> status;  // status lines without the "[GNUPG:] " prefix
  std::string output;               // stdout when captured without onOutput
  std::string errors;               // gpg's stderr when captured

  bool hasStatus(const std::string& keyword) const;
  // The first status line starting with keyword, without the keyword.
  std::optional<std::string> statusArgs(const std::string& keyword) const;
  // Success: exit code 0 and the status line that proves the operation.
  bool succeeded(const std::string& provingKeyword) const;
  // gpg's last message line, "gpg: ..." prefix removed, for a failure report.
  std::string lastError() const;
};

// Program used for gpg; "gpg" unless PGP_GPG_PROGRAM names another (tests use
// it to simulate a missing gpg).
std::string gpgProgram();

// The terminal gpg's pinentry asks on: GPG_TTY, else the one pgp runs on;
// empty when there is none.
std::string pinentryTerminal();

// A file name as gpg must get it after "--": a lone "-" would be standard input.
std::string fileOperand(const std::string& path);

GpgResult runGpg(const std::vector<std::string>& arguments, const GpgOptions& options);

}  // namespace pgp
