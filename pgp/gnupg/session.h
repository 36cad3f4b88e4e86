#pragma once
// One command's use of gpg: gpg's home and options, the pass phrases given
// to pgp, and gpg's agent made to forget the keys a run may have unlocked.

#include "base/exit_codes.h"
#include "cli/command_line.h"
#include "cli/terminal.h"
#include "gnupg/gpg_runner.h"
#include "gnupg/pass_phrase.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace pgp {

class GnupgSession {
 public:
  GnupgSession(const Invocation& invocation, const Terminal& terminal, const Settings& settings);
  // A command that ended before it waited for a gpg run that may have
  // unlocked a key still makes gpg's agent forget it.
  ~GnupgSession();
  GnupgSession(const GnupgSession&) = delete;
  GnupgSession& operator=(const GnupgSession&) = delete;

  PassPhrases passPhrases;

  // gpg's home: PGPPATH, else gpg's own default (left to gpg).
  const std::string& homeDir() const { return homeDir_; }
  GpgOptions gpgOptions() const;

  // Runs gpg; a gpg that cannot be started ends the command, and so does a
  // pass phrase gpg asked for and nobody could give (NoBatch).
  GpgResult gpg(const std::vector<std::string>& arguments, const GpgOptions& options) const;
  // The same in two steps, so that other work runs while gpg does: gpg
  // started, then waited for (ending the command as gpg() does). A run that
  // may be asked for a pass phrase gets the given one on a pipe of its own
  // (GpgOptions::givenOnPipe), and unless +agentcache is on, gpg's agent
  // forgets the home's unlocked keys before it starts and after it ends
  // (pass_phrase.h).
  std::unique_ptr<GpgRun> startGpg(const std::vector<std::string>& arguments,
                                   const GpgOptions& options) const;
  GpgResult finished(GpgRun& run) const;
  // Runs gpg for work that needs a pass phrase (see PassPhrases): after a
  // wrong one typed at the terminal the user types it again, and the work
  // starts afresh: restart first undoes what the failed try wrote and says
  // whether the input can be read again (a named pipe or a piped standard
  // input cannot: the first try is then the only one).
  GpgResult gpgWithRetries(const std::vector<std::string>& arguments, const GpgOptions& options,
                           const std::function<bool()>& restart = {}) const;

 private:
  // Whether the work of a run with these options may unlock a secret key
  // that gpg's agent is then to forget.
  bool mayUnlock(const GpgOptions& options) const;
  void forgetUnlocked() const;
  const Settings& settings_;
  std::string homeDir_;
  mutable std::set<const GpgRun*> unlocking_;   // started, not yet finished
  mutable std::set<const GpgRun*> announcing_;  // of those, decryptions (GpgOptions)
};

// A gpg that could not be started ends the command.
void requireStarted(const GpgResult& result);

// gpg failed: its own last message, then ours, with the command's exit code.
[[noreturn]] void failGpg(const GpgResult& result, ExitCode code, const std::string& message);

}  // namespace pgp
