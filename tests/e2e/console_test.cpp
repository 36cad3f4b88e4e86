// The chain on a real X display: the batch runs in the console window
// (xterm) and waits at its pause until a key is pressed there.
#include "e2e.h"

#include "platform/wndclass/wndclass.h"
#include "runner/myfuncs.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>

namespace e2e {
namespace {

constexpr int kPollMs = 200;

bool RunXdotool(const QStringList& arguments) {
  return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

class ConsoleWindow : public EndToEnd {
 protected:
  // Once pgp has written its output the batch has reached, or is about to
  // reach, its pause: a key press in the console window (focused, then typed
  // into through the X test extension, as a real keyboard would) lets it go
  // on. Pressed again until the job has ended, in case one came too early.
  void AnswerThePause() {
    if (!win::IsJobRunning()) return;
    QTimer::singleShot(kPollMs, [this] { AnswerThePause(); });
    if (!fs::exists(encrypted_)) return;
    if (keysPressed_ == 0) Screenshot("console-window-at-pause");
    if (RunXdotool({"search", "--name", "^TAVRIN3.BAT$", "windowfocus", "--sync"}) &&
        RunXdotool({"key", "space"}))
      ++keysPressed_;
  }

  int keysPressed_ = 0;
};

TEST_F(ConsoleWindow, PauseWaitsForAKeyPress) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "needs an X display";
  Moments moments;
  moments.pickerOpen = [](HWND picker) {
    auto* table = static_cast<QComboBox*>(FindControl(picker, 101));
    table->showPopup();
    Screenshot("picker-open");
    table->hidePopup();
  };
  moments.dialogFilled = [](HWND) { Screenshot("signed-encryption-filled"); };
  moments.jobStarted = [this] { AnswerThePause(); };

  EncryptForBobSignedByAlice(moments);

  EXPECT_GE(keysPressed_, 1);
  EXPECT_EQ(chooserShownAgain_, 300);
  EXPECT_FALSE(fs::exists(gnupgHome_ / kBatchFile));
  const fs::path decrypted = home_ / "decrypted.txt";
  const ProgramRun run =
      Gpg({"--status-fd", "1", "--output", decrypted.string(), "--decrypt", encrypted_.string()});
  EXPECT_NE(run.output.find("[GNUPG:] GOODSIG"), std::string::npos) << run.output;
  EXPECT_EQ(ReadBytes(decrypted), kPlaintext);
}

}  // namespace
}  // namespace e2e
