// Ending the job when its console goes away.
//
// A closed console window hangs up its terminal (SIGHUP); whoever started
// dosbat may also end it (SIGTERM). Either way every program the job has
// running ends at once: each child of dosbat, and its process group when it
// made one of its own, is told to hang up (and to continue, if stopped);
// what is still there two seconds later is killed. dosbat then runs no
// further line of the batch (the semaphore it would delete stays, so the
// job counts as not finished) and exits with 128 plus the signal's number.
//
// SIGUSR1 asks for less: the programs running finish as they would, but no
// further line runs, and dosbat exits with 128 plus SIGUSR1's number. The
// runner sends it to stop a long windowless job between two files.
#pragma once

#include <sys/types.h>

namespace dosbat::jobEnd {

// Installs the handlers; once, at start.
void install();
// The signal that ended the job, or 0 while it goes on.
int signal();
// True once SIGUSR1 has asked to start nothing more.
bool stopRequested();

// Blocks the job-ending signals while a child is being started and
// registered, so that none is started unseen. In the child, the signal mask
// and handlers are put back to the defaults before it runs anything.
class StartingChild {
 public:
  StartingChild();
  ~StartingChild();
  StartingChild(const StartingChild&) = delete;
  StartingChild& operator=(const StartingChild&) = delete;

  // The parent registers the new child; the child calls inChild().
  void registerChild(pid_t pid);
  static void inChild();
};

// The child has been waited for.
void forgetChild(pid_t pid);

}  // namespace dosbat::jobEnd
