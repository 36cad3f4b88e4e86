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

class OutputFile;

struct GpgOptions {
  std::string homeDir;                    // --homedir when not empty
  std::optional<std::string> passPhrase;  // fed through a pipe with loopback pinentry
  bool mayAsk = false;                   // without a pass phrase, gpg's pinentry may ask on the tty
  bool interactive = false;              // gpg talks with the user; its stderr is not captured
  int verbose = 1;                       // 0 quiet, 1 normal, 2 gpg's own messages shown
  int stdinFd = -1;                      // -1: /dev/null, or stdinData when given
  std::optional<std::string> stdinData;  // small input (a key block) fed through a pipe
  std::optional<std::string> commands;   // answers for --command-fd, fed through a pipe
  // gpg's standard output is a pipe that pgp empties (with interactive, pgp's
  // own standard output): into an output file, so that pgp itself sees
  // every write and why one fails; else to a streaming consumer, else into
  // GpgResult::output.
  OutputFile* output = nullptr;
  std::function<void(const char*, size_t)> onOutput;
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

// A file name as gpg must get it after "--": "-" would be standard input,
// "-&N" descriptor N (gpg runs with --enable-special-filenames).
std::string fileOperand(const std::string& path);

// gpg's --output for what pgp takes from it: its standard output, named as a
// descriptor so that gpg writes it in blocks of 8 KiB rather than 4.
inline constexpr char gpgStandardOutput[] = "-&1";

GpgResult runGpg(const std::vector<std::string>& arguments, const GpgOptions& options);

}  // namespace pgp
