// pgp: PGP 2.6's command line, carried out by GnuPG.

#include "commands.h"
#include "failure.h"
#include "interruption.h"
#include "printable.h"
#include "usage.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <cstdio>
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

// After an interruption the command's own failure is only its consequence:
// main reports the interruption instead.
int fail(int code, const std::string& message) {
  if (pgp::interruption::happened()) return pgp::Interrupt;
  std::fprintf(stderr, "%s\n", pgp::printableLines(message).c_str());
  return code;
}

int runCommand(int argc, char** argv) {
  using namespace pgp;
  try {
    const Invocation invocation = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (argc < 2 || invocation.help) {
      std::fputs(usageText().c_str(), stdout);
      return ExitOk;
    }
    const Context context(invocation);
    if (invocation.keyCommand)
      keyCommand(context);
    else if (invocation.encrypt || invocation.sign || invocation.conventional)
      encryptOrSign(context);
    else
      decryptOrVerify(context);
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
  pgp::interruption::install();
  const int code = runCommand(argc, argv);
  return pgp::interruption::happened() ? pgp::interruption::finish() : code;
}
