// The Windows services the program calls, on Qt and POSIX.
//
// The names and the meaning of results are those of the old API, so the
// program's code reads as it always did: a WinExec result below 32 is a
// failure, MessageBox answers IDOK/IDYES/IDNO, profile strings are cut to the
// reading capacity. Qt stays inside this layer; windows are opaque handles.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

typedef struct HWND__* HWND;  // a window: a QWidget inside this layer
using HINSTANCE = unsigned;   // a started program, or a loaded library

// ---- Message boxes -------------------------------------------------------

enum : unsigned {
  MB_OK = 0x00,
  MB_OKCANCEL = 0x01,
  MB_YESNOCANCEL = 0x03,
  MB_YESNO = 0x04,
  MB_ICONSTOP = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONEXCLAMATION = 0x30,
  MB_ICONINFORMATION = 0x40,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// Shows a modal message box owned by `owner` (none when null) and returns the
// button pressed.
int MessageBox(HWND owner, const std::string& text, const std::string& caption, unsigned type);
// Sounds the beep of a message box of `type` (MB_OK: the default beep).
void MessageBeep(unsigned type);
// True while `window` is a window of this program (not yet destroyed).
bool IsWindow(HWND window);

// ---- Starting programs ---------------------------------------------------

enum : int { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3 };

namespace win {
// What a started program gets besides what it inherits from this one.
struct StartOptions {
  // The console window's title, for a batch that runs in one; empty: the
  // batch's file name in capitals.
  std::string title;
  // Variables added to (or replacing those of) the environment it inherits.
  std::vector<std::pair<std::string, std::string>> environment;
  // Open descriptors it gets under the same numbers (all others are closed
  // for it when they are close-on-exec, as this program makes them).
  std::vector<int> descriptors;
  // For a batch: options of the command processor, before the batch's name.
  std::vector<std::string> processorOptions;
};
}  // namespace win

// Starts a command line as the old program starter did (see winexec.cpp for
// how batch files, the editors and the help viewer are found). Returns an
// instance handle of 32 or more, or an error code below 32.
HINSTANCE WinExec(const std::string& commandLine, int show);
// The same for a command already split into its words: the program (a batch
// file, or a program looked up as above) and its arguments, each passed on
// exactly as given, blanks and quotes included.
HINSTANCE WinExec(const std::vector<std::string>& command, int show,
                  const win::StartOptions& options = {});
// Above 0 while the program started as `instance` is still running.
int GetModuleUsage(HINSTANCE instance);

namespace win {
// With a display, a batch shown in a window runs in a console window,
// where its programs ask their questions: when no terminal program for it
// is on PATH, this names what is needed and how to install it, and such a
// batch is not started (WinExec gives 2, file not found). Empty when there
// is one, or no display (batches then run without a window).
std::string WhyNoConsoleWindow();
}  // namespace win

namespace win {
// What the command processor of the batch task `instance` has reported so
// far (dosbat/README.md: which program of which line started, ended with
// which status, stated which result, or could not be started), one entry a
// line; empty for other tasks. Each call gives the whole report.
std::vector<std::string> TaskReport(HINSTANCE instance);
// Asks the command processor of the windowless batch task `instance` to
// start nothing more: the programs running finish, then it ends. False when
// the task is not such a batch or has ended.
bool StopTaskAfterCurrent(HINSTANCE instance);
// Done with the task `instance`: whatever is left of it (its process group:
// a command processor whose console window is gone, the programs it had
// started) is told to hang up, as a closed terminal would, and is killed two
// seconds later if still there. The handle is then no longer known.
void EndTask(HINSTANCE instance);
}  // namespace win

// ---- Libraries -------------------------------------------------------------

// Loads a shared library by its old name ("bwcc.dll" loads libbwcc.so from
// the program's own folder). Above 32 on success.
HINSTANCE LoadLibrary(const std::string& name);
void FreeLibrary(HINSTANCE library);

// ---- Private profile (INI) files -------------------------------------------

// Reads `key` of `section` from `file` (named without a directory: it lives in
// the user's configuration folder). Returns the value cut to `capacity`
// characters, or `defaultValue` when the file, section or key is missing.
std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, std::size_t capacity,
                                    const std::string& file);
// Writes `key` = `value`, creating file, section or key as needed and keeping
// everything else. The file is replaced atomically. False, with `error` set,
// when it could not be written.
bool WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::string& value, const std::string& file,
                               std::string* error = nullptr);
// Writes several keys of `section` in this order as WritePrivateProfileString
// would one by one, but in one replacement of the file: all of them or, on
// failure, none.
bool WritePrivateProfileStrings(const std::string& section,
                                const std::vector<std::pair<std::string, std::string>>& entries,
                                const std::string& file, std::string* error = nullptr);

// ---- The message queue and the cursor --------------------------------------

// Takes the messages waiting in the queue and dispatches them; false when
// there were none. Qt routes keyboard handling to the active dialog itself,
// so this is the whole of PeekMessage, IsDialogMessage, TranslateMessage and
// DispatchMessage in the old loop.
bool DispatchWaitingMessages();
// Blocks until a message arrives or something changes in `directory`, with a
// short time-out as a backstop; dispatches what arrived.
void WaitMessage(const std::string& directory);

void BeginWaitCursor();
void EndWaitCursor();

namespace win {
// Calls `tick` from the message loop every `milliseconds` until it returns
// false (SetTimer with a callback).
void CallEvery(int milliseconds, std::function<bool()> tick);
}  // namespace win

namespace win {

// ---- Progress of a long job --------------------------------------------------

// A small window over `owner` that shows how far a long job is, with a
// Cancel button. It is no dialog of the framework, so its Cancel works
// while a job runs and every other command is refused. It closes when the
// object goes.
class ProgressBox {
 public:
  ProgressBox(HWND owner, const std::string& caption);
  ~ProgressBox();
  ProgressBox(const ProgressBox&) = delete;
  ProgressBox& operator=(const ProgressBox&) = delete;

  // `done` of `total` steps, and what goes on now.
  void Show(int done, int total, const std::string& text);
  // True once the user has pressed Cancel.
  bool CancelAsked() const { return cancelAsked_; }

 private:
  struct Window;
  std::unique_ptr<Window> window_;
  bool cancelAsked_ = false;
};

// ---- Seams for tests and for the view runtime -------------------------------

// When set, progress boxes show nothing: each Show calls the hook, whose
// answer true presses Cancel.
using ProgressHook = std::function<bool(int done, int total, const std::string& text)>;
void SetProgressHook(ProgressHook hook);

struct MessageBoxCall {
  HWND owner;
  std::string text;
  std::string caption;
  unsigned type;
};
// When set, MessageBox calls the hook instead of showing a window and
// returns its answer.
using MessageBoxHook = std::function<int(const MessageBoxCall&)>;
void SetMessageBoxHook(MessageBoxHook hook);

// True while a PGP job runs; the view runtime then refuses commands that
// would start another job or close a window under the running handler.
bool IsJobRunning();
void SetJobRunning(bool running);

// Full path of a profile file named without a directory:
// $XDG_CONFIG_HOME/velk30/NAME, else ~/.config/velk30/NAME.
std::string ProfilePath(const std::string& file);

// The folder of the running program, where its companion programs and
// libraries live.
std::string ProgramFolder();
// Tests put their own companions (a command processor beside a stand-in for
// pgp) in a folder of their own; empty restores the program's folder.
void SetProgramFolder(const std::string& folder);

// Splits a command line as DOS does: blanks separate, double quotes group.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

}  // namespace win
