#include "job_end.hpp"

#include <unistd.h>
#include <csignal>

namespace dosbat::jobEnd {

namespace {

constexpr unsigned graceSeconds = 2;
constexpr int maxChildren = 256;  // a pipeline longer than this is not tracked

// Touched by the signal handlers, changed only with the signals blocked.
volatile sig_atomic_t endingSignal = 0;
volatile sig_atomic_t stopAsked = 0;
pid_t children[maxChildren];
volatile sig_atomic_t childCount = 0;

void signalChildren(int signal) {
  for (int i = 0; i < childCount; ++i) {
    ::kill(children[i], signal);
    ::kill(-children[i], signal);  // its own group, if it leads one
  }
}

void onEnd(int signal) {
  if (endingSignal != 0) return;
  endingSignal = signal;
  signalChildren(SIGHUP);
  signalChildren(SIGCONT);
  ::alarm(graceSeconds);
}

void onGraceOver(int) { signalChildren(SIGKILL); }

void onStop(int) { stopAsked = 1; }

sigset_t endingSignals() {
  sigset_t set;
  ::sigemptyset(&set);
  ::sigaddset(&set, SIGHUP);
  ::sigaddset(&set, SIGTERM);
  ::sigaddset(&set, SIGALRM);
  ::sigaddset(&set, SIGUSR1);
  return set;
}

void setHandler(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = endingSignals();
  ::sigaction(signal, &action, nullptr);  // no SA_RESTART: a blocking read returns
}

class Blocked {
 public:
  Blocked() {
    const sigset_t set = endingSignals();
    ::sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  ~Blocked() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
};

}  // namespace

void install() {
  setHandler(SIGHUP, onEnd);
  setHandler(SIGTERM, onEnd);
  setHandler(SIGALRM, onGraceOver);
  setHandler(SIGUSR1, onStop);
}

int signal() { return endingSignal; }

bool stopRequested() { return stopAsked != 0; }

StartingChild::StartingChild() {
  const sigset_t set = endingSignals();
  ::sigprocmask(SIG_BLOCK, &set, nullptr);
}

StartingChild::~StartingChild() {
  const sigset_t set = endingSignals();
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void StartingChild::registerChild(pid_t pid) {
  if (childCount < maxChildren) {
    children[childCount] = pid;
    childCount = childCount + 1;
  }
  // A job that ended while the child was being started ends it too.
  if (endingSignal != 0) {
    ::kill(pid, SIGHUP);
    ::kill(pid, SIGCONT);
  }
}

void StartingChild::inChild() {
  ::signal(SIGHUP, SIG_DFL);
  ::signal(SIGTERM, SIG_DFL);
  ::signal(SIGALRM, SIG_DFL);
  ::signal(SIGUSR1, SIG_DFL);
  childCount = 0;
  const sigset_t set = endingSignals();
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void forgetChild(pid_t pid) {
  Blocked whileChanging;
  for (int i = 0; i < childCount; ++i) {
    if (children[i] != pid) continue;
    children[i] = children[childCount - 1];
    childCount = childCount - 1;
    return;
  }
}

}  // namespace dosbat::jobEnd
