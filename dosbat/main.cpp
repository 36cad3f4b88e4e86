// dosbat [--parallel=N] FILE [ARGS...]: runs the batch file FILE, this
// platform's COMMAND.COM for the batch texts velk30 writes. With
// --parallel=N, up to N consecutive plain program lines run at the same
// time (Interpreter::setParallel).
//
// It exits 0 when the batch has run to its end, whatever its programs
// returned, non-zero with a message when FILE cannot be read, and 128 plus
// the signal's number when its console hung up or it was told to end (see
// job_end.hpp). When DOSBAT_REPORT names an existing file, each program of
// the batch is reported in it (report.hpp): started, ended with its status,
// its result line, or why it could not be started. From start
// to exit it holds a shared lock (flock) on FILE, so that whoever started it
// can tell the batch is still running. PGPPASSFD hands its programs a pass
// phrase (secret_line.hpp); SIGUSR1 asks it to start nothing more
// (job_end.hpp).
#include "console.hpp"
#include "environment.hpp"
#include "interpreter.hpp"
#include "job_end.hpp"
#include "secret_line.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A descriptor 0, 1 or 2 that is closed would be handed out by the next
// open() and mistaken for the keyboard or the screen.
void ensureStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      const int null = ::open("/dev/null", O_RDWR);
      if (null >= 0 && null != fd) {
        ::dup2(null, fd);
        ::close(null);
      }
    }
  }
}

int failToRead(const char* file, int error) {
  dosbat::writeErrorLine("dosbat: cannot read " + std::string(file) + ": " + std::strerror(error));
  return 1;
}

// "--parallel=N": up to N plain program lines at a time (1 to 256, the
// programs dosbat keeps track of); 0 when `option` is not a valid one.
int parallelRuns(const std::string& option) {
  constexpr std::string_view prefix = "--parallel=";
  if (!option.starts_with(prefix) || option.size() == prefix.size()) return 0;
  int runs = 0;
  for (const char c : option.substr(prefix.size())) {
    if (c < '0' || c > '9' || runs > 256) return 0;
    runs = runs * 10 + (c - '0');
  }
  return runs >= 1 && runs <= 256 ? runs : 0;
}

}  // namespace

int main(int argc, char** argv) {
  int parallel = 1;
  if (argc > 1 && std::string_view(argv[1]).starts_with("--")) {
    parallel = parallelRuns(argv[1]);
    --argc;
    ++argv;
  }
  if (argc < 2 || parallel == 0) {
    dosbat::writeErrorLine("usage: dosbat [--parallel=N] FILE [ARGUMENTS...]");
    return 2;
  }
  ensureStandardDescriptors();
  // First of all, so that PGPPASSFD names the descriptor dosbat was given,
  // and before the environment is copied: PGPPASSFD is dosbat's, not its
  // programs'.
  struct WipedAtExit {
    ~WipedAtExit() { dosbat::secretLine::wipe(); }
  } wipedAtExit;
  if (!dosbat::secretLine::take()) return 2;

  // Close-on-exec, so that no program of the batch (nor a daemon it leaves
  // behind) keeps the lock after dosbat has gone. The descriptor stays open
  // until exit: the lock lasts exactly as long as dosbat.
  const int batchFd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (batchFd < 0) return failToRead(argv[1], errno);
  while (::flock(batchFd, LOCK_SH) != 0 && errno == EINTR) {
  }
  const auto text = dosbat::readAll(batchFd);
  if (!text) return failToRead(argv[1], errno);

  dosbat::jobEnd::install();
  // Where the batch's programs are reported; not passed on. Nor is a result
  // descriptor dosbat was given itself: each program gets its own.
  const char* report = std::getenv("DOSBAT_REPORT");
  const std::string reportFile = report ? report : "";
  ::unsetenv("DOSBAT_REPORT");
  ::unsetenv("PGPRESULTFD");
  dosbat::Interpreter interpreter(dosbat::Environment::fromProcess(), dosbat::Report(reportFile));
  interpreter.setParallel(parallel);
  interpreter.runBatch(*text, std::vector<std::string>(argv + 1, argv + argc));
  if (const int signal = dosbat::jobEnd::signal()) return 128 + signal;
  if (dosbat::jobEnd::stopRequested()) return 128 + SIGUSR1;
  return 0;
}
