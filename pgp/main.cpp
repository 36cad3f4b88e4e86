// pgp: PGP 2.6's command line, carried out by GnuPG.

#include "base/failure.h"
#include "base/interruption.h"
#include "base/printable.h"
#include "cli/config_file.h"
#include "cli/usage.h"
#include "commands/commands.h"
#include "io/output_file.h"
#include "io/result_line.h"
#include "keystore/ring_files.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

// pgp holds pass phrases and plaintext in its memory: a crash must not
// write them into a core file, and no other program of the user may read
// that memory (ptrace, /proc/PID/mem). gpg, started later, keeps the
// core-file limit; it guards its own memory.
void keepMemoryPrivate() {
  const rlimit noCoreFile{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCoreFile);
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

// Each pass phrase of -z leaves the command line pgp shows in the process
// list (/proc/PID/cmdline) as soon as it is read, and the parser's copy of
// the words goes with it: as a word of its own, or the end of "-z...".
void hidePassPhrase(std::vector<std::string>& words, int argc, char** argv,
                    std::string_view phrase) {
  const auto hide = [phrase](char* word, size_t size) {
    if (phrase.empty() || size < phrase.size()) return;
    char* tail = word + size - phrase.size();
    if (std::string_view(tail, phrase.size()) == phrase && (tail == word || word[0] == '-'))
      pgp::SecretString::wipe(tail, phrase.size());
  };
  for (std::string& word : words) hide(word.data(), word.size());
  for (int i = 1; i < argc; ++i) hide(argv[i], std::strlen(argv[i]));
}

// The longest first: a shorter one may end a longer one, and hiding it
// first would leave the rest of the longer one shown.
void hidePassPhrases(std::vector<std::string>& words, int argc, char** argv,
                     const std::vector<pgp::SecretString>& phrases) {
  std::vector<std::string_view> longestFirst;
  for (const pgp::SecretString& phrase : phrases) longestFirst.push_back(phrase.view());
  std::stable_sort(longestFirst.begin(), longestFirst.end(),
                   [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  for (std::string_view phrase : longestFirst) hidePassPhrase(words, argc, argv, phrase);
}

// A failed command ends with its cause and, when it was to write files,
// what is on disk now: nothing, or the files it did finish (the decrypted
// text of a message whose signature is bad). After an interruption the
// command's own failure is only its consequence: main reports the
// interruption instead.
int fail(int code, const std::string& message, bool writesFiles) {
  if (pgp::interruption::happened()) return pgp::Interrupt;
  std::string verdict = message;
  if (writesFiles && pgp::outputExpected()) {
    const std::vector<std::string>& written = pgp::writtenFiles();
    if (written.empty()) verdict += "\nNothing was written.";
    for (size_t i = 0; i < written.size(); ++i)
      verdict += (i == 0 ? "\nWritten: '" : ", '") + written[i] + "'" +
                 (i + 1 == written.size() ? "." : "");
  }
  std::fprintf(stderr, "%s\n", pgp::printableLines(verdict).c_str());
  pgp::resultLine::write(code, verdict);
  return code;
}

int runCommand(int argc, char** argv) {
  using namespace pgp;
  bool writesFiles = false;
  const auto fail = [&writesFiles](int code, const std::string& message) {
    return ::fail(code, message, writesFiles);
  };
  try {
    const ConfigFile config = readConfigFile(pgpDirectory());
    for (const std::string& warning : config.warnings)
      std::fprintf(stderr, "%s\n", printableLines(warning).c_str());
    std::vector<std::string> words(argv + 1, argv + argc);
    const Invocation invocation = parseCommandLine(words, config.settings);
    if (invocation.passPhrases) hidePassPhrases(words, argc, argv, *invocation.passPhrases);
    writesFiles = invocation.writesFiles();
    if (argc < 2 || invocation.help) {
      std::fputs(usageText().c_str(), stdout);
      return ExitOk;
    }
    if (invocation.keyHelp) {
      std::fputs(keyUsageText().c_str(), stdout);
      return ExitOk;
    }
    const Context context(invocation);
    if (invocation.keyCommand)
      keyCommand(context);
    else if (invocation.encrypt || invocation.sign || invocation.conventional ||
             invocation.armorsFile())
      encryptOrSign(context);
    else
      decryptOrVerify(context);
    pgp::resultLine::write(ExitOk, {});
    return ExitOk;
  } catch (const Failure& failure) {
    return fail(failure.code(), failure.what());
  } catch (const std::bad_alloc&) {
    return fail(OutOfMem, "Out of memory.");
  } catch (const std::exception& error) {
    return fail(InvalidFileError, std::string("pgp: ") + error.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  keepMemoryPrivate();
  // Past the user's file size limit (ulimit -f) a write then fails with
  // EFBIG, which pgp names ("File too large"), rather than killing pgp
  // without a word and leaving its scratch file behind.
  std::signal(SIGXFSZ, SIG_IGN);
  pgp::interruption::install();
  pgp::resultLine::open();
  const int code = runCommand(argc, argv);
  // The ring files other programs read follow every change of the keys.
  if (const char* dir = std::getenv("PGPPATH"); dir && *dir && !pgp::interruption::happened())
    pgp::keepRingFilesCurrent(dir);
  if (!pgp::interruption::happened()) return code;
  pgp::resultLine::write(pgp::Interrupt, "Interrupted; unfinished output files were removed.");
  return pgp::interruption::finish();
}
