// Clipboard-style encryption on a real X display: the text is typed into
// the editor window with the keyboard while the dialog is open, and the job
// runs in the console window (xterm), whose pause waits for a key press.
#include "clipboard_e2e.h"

#include "editors.h"
#include "fileops/dialog_1.h"
#include "harness.h"
#include "runner/myfuncs.h"

#include <QApplication>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace e2e {
namespace {

constexpr int kPollMs = 200;

bool RunXdotool(const QStringList& arguments) {
  return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

class ClipboardConsole : public ClipboardEndToEnd {
 protected:
  // Once pgp has written the result the batch has reached, or is about to
  // reach, its pause: a key press in the console window lets it go on.
  // Pressed again until the job has ended, in case one came too early.
  void AnswerThePause() {
    if (!win::IsJobRunning()) return;
    QTimer::singleShot(kPollMs, [this] { AnswerThePause(); });
    if (!fs::exists(folder_ / kClipboardResult)) return;
    if (RunXdotool({"search", "--name", "^Tavrin - ", "windowfocus", "--sync"}) &&
        RunXdotool({"key", "space"}))
      ++keysPressed_;
  }

  int keysPressed_ = 0;
};

TEST_F(ClipboardConsole, TextTypedBesideTheDialogIsEncryptedInTheConsoleWindow) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "needs an X display";
  window_->Widget()->setGeometry(0, 0, 1000, 720);  // as a user's main window might be
  std::string typed, saved, encrypted;
  RunClipboardDialog([&](HWND dialog) {
    QWidget* editor = editors::OnlyOn(kClipboardText);
    ASSERT_NE(editor, nullptr);
    const std::string line(kPlaintext, std::string(kPlaintext).size() - 1);
    ASSERT_TRUE(
        RunXdotool({"search", "--name", "^tavring1.txt - Text Editor$", "windowfocus", "--sync"}));
    ASSERT_TRUE(RunXdotool({"type", "--delay", "10", QString::fromStdString(line)}));
    ASSERT_TRUE(RunXdotool({"key", "Return", "ctrl+s"}));
    ProcessEventsUntil([&] { return ReadFile(folder_ / kClipboardText) == kPlaintext; });
    typed = editors::TextIn(editor);
    saved = ReadFile(folder_ / kClipboardText);

    harness::Click(dialog, kEncrypt);
    PickBob(dialog);
    QTimer::singleShot(0, [this] { AnswerThePause(); });
    encrypted = RunJob(dialog, kEncryptButton);
    ProcessEventsUntil([] {
      const std::vector<QWidget*> results = editors::On(kClipboardResult);
      return results.size() == 1 && results.front()->windowHandle()->isExposed();
    });
    Screenshot("clipboard-dialog-with-editors", "Tavrin(tm) 3.1 - Clipboard Style En/Decryption");
    harness::Click(dialog, IDCANCEL);
  });
  EXPECT_EQ(typed, kPlaintext);
  EXPECT_EQ(saved, kPlaintext);
  EXPECT_GE(keysPressed_, 1);
  EXPECT_EQ(encrypted.rfind("-----BEGIN PGP MESSAGE-----", 0), 0u) << encrypted;
  EXPECT_FALSE(fs::exists(folder_));
}

}  // namespace
}  // namespace e2e
