// What the desktop shell offers the program beside the window system: one
// running copy per user, files handed over by a file manager or a second
// start, files dropped on a window.
//
// One instance. On the old platform a second start learnt of the first
// through its previous-instance handle and brought it forward. Here the
// first start takes an exclusive lock in the settings folder itself (a
// hidden ".<settings file>.lock" beside the settings file), so each
// settings folder (each user, and each test with a folder of its own) has
// one instance whatever the environment of each start. It serves a local
// socket in its runtime directory ($XDG_RUNTIME_DIR, else Qt's private
// fallback), named after the settings file, and writes the socket's path
// into the lock file. A later start finds the lock taken, connects to the
// socket named there, hands over its file (or nothing) and ends; the first brings its window
// forward and opens the file. The kernel drops the lock when a process ends, however it ends, so a
// crashed instance never blocks the next start; the lock is not inherited by the programs velk30
// starts. Two copies of velk30 never run on one settings folder, so they never wait on one
// semaphore file.
#pragma once

#include "platform/win/win.h"

#include <functional>
#include <string>

namespace shell {

enum class Start {
  kFirst,       // this process is the instance, until ReleaseInstance
  kHandedOver,  // another one runs: it was asked to come forward, given the file
  kNoAnswer,    // another one runs but did not take the request
  kAlone,       // the settings folder cannot hold the lock: this process runs unguarded
};

// Claims the one instance belonging to `settingsFile` (a full path). When
// another process holds it, hands it `file` (a full path, or empty) and
// returns kHandedOver once it took the request.
Start ClaimInstance(const std::string& settingsFile, const std::string& file);

// From now on each request of a later start calls `handler` from the
// message loop, with the file it names (empty: come forward only).
// Requests that arrived before are delivered first.
void ServeLaterStarts(std::function<void(const std::string& file)> handler);

// Stops serving and gives the instance up.
void ReleaseInstance();

// Brings `window` forward: restored when minimised, raised and activated,
// and a modal dialog open over it raised above it.
void BringToFront(HWND window);

// Local files dropped on `window` (or on any window inside it) call
// `handler`, one call per file, from the message loop once the drop is
// complete, so the handler may run a modal dialog.
void DragAcceptFiles(HWND window, std::function<void(const std::string& path)> handler);

// Calls `hook` with each top-level window as it is shown, after its set-up;
// an empty hook stops the calls. Returns the hook it replaces.
std::function<void(HWND window)> SetWindowShownHook(std::function<void(HWND window)> hook);

// Runs `task` from the message loop, after `delayMs` milliseconds.
void PostTask(std::function<void()> task, int delayMs = 0);

}  // namespace shell
