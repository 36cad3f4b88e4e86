// The whole chain, as a user walks it: the Encrypt and Decrypt buttons of
// the main window, the chooser, the file-operation dialogs with Browse and
// the picker, then "tavrin3.bat" run by dosbat, pgp and gpg underneath. The
// GnuPG home is a temporary one with Alice, Bob and Mallory (whose user ID
// is hostile) made on the fly; PGPPASS gives the pass phrase.
#pragma once

#include "platform/owl/owl.h"
#include "platform/win/win.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

struct ProgramRun {
  int exitCode = -1;
  std::string output;
};

// What the test does at the moments a user would pause.
struct Moments {
  std::function<void(HWND picker)> pickerOpen;
  std::function<void(HWND dialog)> dialogFilled;  // before Ok
  std::function<void()> jobStarted;               // Ok pressed, the job running
  std::function<void(TWindow& main)> jobDone;     // the chooser is shown again
};

class EndToEnd : public testing::Test {
 public:
  static const fs::path& GnupgHome() { return gnupgHome_; }

 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Encrypt button, "Signed", Browse to the plaintext, ListNames and Bob,
  // Alice as the own user ID, Ok; then Cancel in the chooser shown again.
  void EncryptForBobSignedByAlice(const Moments& moments = {});

  // Opens the main window and clicks its top-toolbar button `button`; the
  // steps queued before run in the dialogs it opens.
  void ClickToolbarButton(int button);
  // The Encrypt button, the chooser's `button`, `use` in the dialog it
  // opens (which ends it), then Cancel in the chooser shown again.
  void ThroughTheChooser(int button, int dialog, std::function<void(HWND)> use);
  // The Decrypt button, Browse to `file`, `output` as the output name,
  // `filled` (if any), and the dialog's Decrypt button.
  void DecryptFromTheToolbar(const fs::path& file, const std::string& output,
                             std::function<void(HWND)> filled = {});
  // Browse in a file-operation dialog, choosing `file`.
  static void BrowseTo(HWND dialog, const fs::path& file);

  fs::path home_, docs_, plaintext_, encrypted_;
  int chooserShownAgain_ = 0;
  TWindow* mainWindow_ = nullptr;  // while ClickToolbarButton runs
  std::vector<std::string> pickerRows_;
  std::string recipientField_;

  static fs::path gnupgHome_;

 private:
  void RefreshListing();
  static std::unique_ptr<QTemporaryDir> root_;
  std::string previousDir_;
};

// The main window's Encrypt and Decrypt buttons.
constexpr int kEncryptToolbarButton = 134, kDecryptToolbarButton = 138;
// The controls every file-operation dialog has.
constexpr int kFileField = 124, kSecondField = 128, kBrowse = 127;

constexpr const char* kPassPhrase = "e2e pass phrase";
constexpr const char* kPlaintext = "Meet me at the old mill at noon.\n";

// gpg on the test's GnuPG home, in batch mode with the pass phrase.
ProgramRun Gpg(const std::vector<std::string>& arguments);
// The same on another GnuPG home.
ProgramRun GpgIn(const fs::path& home, const std::vector<std::string>& arguments);
// Stops the agent that gpg started for `home`.
void StopAgentOf(const fs::path& home);
using testsupport::ReadFile;
// What the batch's programs write while it runs without a console window:
// they inherit the test's standard output and error, which go to `file`
// while the object lives.
class ConsoleOutput {
 public:
  explicit ConsoleOutput(fs::path file);
  ~ConsoleOutput() { Text(); }
  ConsoleOutput(const ConsoleOutput&) = delete;
  ConsoleOutput& operator=(const ConsoleOutput&) = delete;

  // Ends the capture; what was written.
  std::string Text();

 private:
  fs::path file_;
  int savedOut_ = -1, savedErr_ = -1;
};

// The key ID of `name`'s key as the listing shows it (8 hex digits).
std::string KeyIdOf(const std::string& name);

// Saves the whole screen as ARTIFACTS_DIR/name.png, after checking the
// picture: as large as the screen, with the window whose caption is
// `caption` mapped on it, and that window's part of it not blank.
void Screenshot(const std::string& name, const std::string& caption);
// The same with the job's console window ("Tavrin - ...") on the screen.
void ScreenshotOfTheConsole(const std::string& name);
// Saves `window` alone as ARTIFACTS_DIR/name.png, after checking the
// picture: as large as the window, with its caption, and not blank.
void ScreenshotOf(HWND window, const std::string& name, const std::string& caption);

// Lets events in (keys sent to the X server, the ends of jobs) until `done`
// holds, for at most a minute; whether it holds then is the caller's check.
template <typename Condition>
void ProcessEventsUntil(Condition done) {
  const QDeadlineTimer deadline(60000);
  while (!done() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(10);
  }
}

// The docked view `resource` of a main window (100: the top toolbar).
HWND DockedView(TWindow& window, int resource);

// Makes `userId`'s key in a GnuPG home of its own and writes its public key,
// armoured, to `file`.
void ExportNewKey(const std::string& userId, const fs::path& file);

}  // namespace e2e
