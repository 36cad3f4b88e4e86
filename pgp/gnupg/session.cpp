#include "gnupg/session.h"
#include "base/failure.h"
#include "base/printable.h"
#include "cli/config_file.h"
#include "io/output_file.h"

#include <cstdio>
#include <cstdlib>

namespace pgp {

GnupgSession::GnupgSession(const Invocation& invocation, const Terminal& terminal,
                           const Settings& settings)
    : passPhrases(invocation, terminal), settings_(settings) {
  PassPhrases::readDescriptorFirst();
  if (const char* path = std::getenv("PGPPATH"); path && *path) homeDir_ = path;
}

GnupgSession::~GnupgSession() {
  if (!unlocking_.empty()) forgetUnlocked();
}

bool GnupgSession::mayUnlock(const GpgOptions& options) const {
  return options.answer && !options.unlocksNoKey && !settings_.agentCache;
}

void GnupgSession::forgetUnlocked() const { forgetUnlockedKeys(pgpDirectory(), homeDir_); }

GpgOptions GnupgSession::gpgOptions() const {
  GpgOptions options;
  options.homeDir = homeDir_;
  options.verbose = settings_.verbose;
  options.agentCache = settings_.agentCache;
  options.marginalsNeeded = settings_.marginalsNeeded;
  options.completesNeeded = settings_.completesNeeded;
  options.maxCertDepth = settings_.certDepth;
  return options;
}

void requireStarted(const GpgResult& result) {
  if (!result.started)
    throw Failure(InvalidFileError,
                  "Cannot run GnuPG (" + result.errors + "); is the gnupg package installed?");
}

std::unique_ptr<GpgRun> GnupgSession::startGpg(const std::vector<std::string>& arguments,
                                               const GpgOptions& options) const {
  // +charset: the character set of gpg's own messages and the user IDs in them.
  std::vector<std::string> withCharset;
  if (!settings_.displayCharset.empty()) {
    withCharset = {"--display-charset", settings_.displayCharset};
    withCharset.insert(withCharset.end(), arguments.begin(), arguments.end());
  }
  GpgOptions run = options;
  if (options.givenOnPipe && options.answer) run.passPhrase = passPhrases.forPipe();
  const bool unlocks = mayUnlock(options);
  // gpg reads a pass phrase on its pipe before anything else, so the agent
  // forgets while gpg starts up (GpgOptions::beforePassPhrase).
  if (unlocks && run.passPhrase)
    run.beforePassPhrase = [this] { forgetUnlocked(); };
  else if (unlocks)
    forgetUnlocked();
  auto started = std::make_unique<GpgRun>(withCharset.empty() ? arguments : withCharset, run);
  if (unlocks) unlocking_.insert(started.get());
  if (unlocks && options.keysAnnounced) announcing_.insert(started.get());
  if (options.output) options.output->sweepLeftovers();
  return started;
}

GpgResult GnupgSession::finished(GpgRun& run) const {
  const bool announced = announcing_.erase(&run) > 0;
  GpgResult result = run.finish();
  if (unlocking_.erase(&run) && (!announced || result.hasStatus("ENC_TO"))) forgetUnlocked();
  requireStarted(result);
  if (result.passPhraseRefused && result.exitCode != 0)
    throw Failure(NoBatch,
                  "A pass phrase is needed: give it with -z, PGPPASSFD or PGPPASS, "
                  "or run without +batchmode on a terminal.");
  return result;
}

GpgResult GnupgSession::gpg(const std::vector<std::string>& arguments,
                            const GpgOptions& options) const {
  return finished(*startGpg(arguments, options));
}

GpgResult GnupgSession::gpgWithRetries(const std::vector<std::string>& arguments,
                                       const GpgOptions& options,
                                       const std::function<bool()>& restart) const {
  while (true) {
    GpgResult result = gpg(arguments, options);
    if (!result.badPassPhrase() || !passPhrases.mayTryAgain()) return result;
    if (restart && !restart()) return result;
  }
}

void failGpg(const GpgResult& result, ExitCode code, const std::string& message) {
  const std::string gpgMessage = result.lastError();
  if (!gpgMessage.empty())
    std::fprintf(stderr, "gpg: %s\n", printableLines(gpgMessage).c_str());
  else if (result.exitCode < 0)  // killed: gpg could say nothing, so pgp names the cause
    std::fprintf(stderr, "GnuPG was killed before it finished.\n");
  else if (result.exitCode > 0)
    std::fprintf(stderr, "GnuPG ended with exit code %d and no message.\n", result.exitCode);
  throw Failure(code, message);
}

}  // namespace pgp
