#pragma once
// What happens when pgp is interrupted: SIGINT (Ctrl+C in the console
// window), SIGHUP (the window closed), SIGTERM or SIGQUIT.
//
// The handler does only what must happen at once and is async-signal-safe:
// it removes the names of the temporary files registered here (they may hold
// plaintext), puts the terminal back in the mode pgp found it in, and
// terminates the running gpg. The command then unwinds from its next blocking
// call: every temporary file is overwritten through the descriptor it still
// has open, no plaintext is wiped, and pgp ends with Interrupt (6) and one
// line on standard error. A second signal ends pgp at once.

#include <sys/types.h>
#include <functional>
#include <string>

namespace pgp::interruption {

// Installs the handlers (not for a signal pgp was started with ignored, as
// nohup does) and notes the terminal's mode.
void install();
bool happened();
// Throws Failure(Interrupt) once a signal has come.
void check();
// Becomes readable when a signal has come, so that a wait that polls it
// alongside what it waits for cannot miss a signal that came just before it.
int wakeFd();
// Restores the terminal, says that pgp was interrupted, and returns Interrupt.
int finish();

// The gpg children the handler terminates, from start to end.
void addChild(pid_t pid);
void removeChild(pid_t pid);

// A temporary file's name in the handler's fixed table, from creation until
// it is renamed into place or removed.
class TemporaryName {
 public:
  TemporaryName() = default;
  ~TemporaryName() { release(); }
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;
  // Creates an owner-only file from a mkstemp pattern (its name replaces
  // the pattern) and enters the name, with signals held in between so that
  // no file exists unnamed. The descriptor, or -1 with errno.
  int create(std::string& pattern);
  // Gives an existing file (a path, such as /proc/self/fd/N) a second name
  // from a mkstemp pattern and enters it, likewise. 0, or -1 with errno.
  int link(const std::string& existing, std::string& pattern);
  void release();

 private:
  int enter(std::string& pattern, const std::function<int(std::string&)>& make);
  int slot_ = -1;
};

}  // namespace pgp::interruption
