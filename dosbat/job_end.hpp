// Ending the job when its console goes away.
//
// A closed console window hangs up its terminal (SIGHUP); whoever started
// dosbat may also end it (SIGTERM). Either way every program the job has
// running ends at once: each child of dosbat, and its process group when it
// made one of its own, is told to hang up (and to continue, if stopped);
// what is still there two seconds later is killed. dosbat then runs no
// further line of the batch (the semaphore it would delete stays, so the
// job counts as not finished) and exits with 128 plus the signal's number.
#pragma once

#include <sys/types.h>

namespace dosbat::jobEnd {

// Installs the handlers; once, at start.
void install();
// The signal that ended the job, or 0 while it goes on.
int signal();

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
