// Jobs in a console window on a real display (run under xvfb-run; skipped
// offscreen).
#include "fixtures.h"

#include "platform/dos/dos.h"
#include "runner/myfuncs.h"
#include "settings/settings.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <sstream>
#include <utility>

namespace {

void MakeExecutable(const std::string& path, const std::string& text) {
  WriteFile(path, text);
  QFile::setPermissions(QString::fromStdString(path),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

class ConsoleWindowTest : public ScratchTest {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs a display";
    ScratchTest::SetUp();
    home_dir = PGP_dir = dos::getcurdir();
    previousPath_ = qgetenv("PATH");
  }
  void TearDown() override {
    if (QGuiApplication::platformName() != "xcb") return;
    qputenv("PATH", previousPath_);
    ScratchTest::TearDown();
  }
  QByteArray previousPath_;
};

// A terminal emulator that hands the window to a server and returns at once,
// as some desktops' do: the command processor starts a moment later, after
// the started process is gone.
TEST_F(ConsoleWindowTest, DetachingTerminalIsWaitedForUntilItsBatchEnds) {
  const std::string bin = Path("bin");
  QDir().mkpath(QString::fromStdString(bin));
  MakeExecutable(bin + "/x-terminal-emulator",
                 "#!/bin/sh\nwhile [ \"$1\" != -e ]; do shift; done; shift\n"
                 "( sleep 1; exec \"$@\" < /dev/null ) > /dev/null 2>&1 &\nexit 0\n");
  qputenv("PATH", QByteArray::fromStdString(bin) + ":" + previousPath_);
  UseOwnPrograms();
  InstallLoggingPgp();

  MyPGPExec(" -kv ", "", "", 0, 0, 0, 0, 0, 0, 0);

  EXPECT_TRUE(messages.empty()) << messages.front().text;
  EXPECT_EQ(ReadFile(Path("pgp-args.txt")), "[-kv]\n");
  EXPECT_FALSE(Exists(Path("tavrin$$.tmp")));
}

// Output of a program run to its end; empty when it failed.
std::string Output(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(10000) || process.exitCode() != 0) return {};
  return process.readAllStandardOutput().toStdString();
}

// Two numbers following `label` in `text` ("label 9 by 19").
std::pair<int, int> PairAfter(const std::string& text, const std::string& label) {
  const auto at = text.find(label);
  if (at == std::string::npos) return {0, 0};
  std::istringstream in(text.substr(at + label.size()));
  int first = 0, second = 0;
  std::string by;
  in >> first >> by >> second;
  return {first, second};
}

int NumberAfter(const std::string& text, const std::string& label) {
  const auto at = text.find(label);
  return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + label.size());
}

// The console window is readable: it is titled with the job, its font is
// a scalable one of normal size (a character cell of the bitmap "fixed"
// font is 6 by 13 pixels), and it is sized to 100 by 30 characters rather
// than maximised. Seen from outside, as the window manager sees it.
TEST_F(ConsoleWindowTest, TitledWithTheJobInAReadableFontAndSizedToItsContent) {
  if (QStandardPaths::findExecutable("xterm").isEmpty()) GTEST_SKIP() << "needs xterm";
  UseOwnPrograms();
  InstallPgp(
      "#!/bin/sh\nwhile [ ! -e go ]; do sleep 0.05; done\necho 0 > /proc/$$/fd/$PGPRESULTFD\n");
  const std::string file = Path("my d\u00f6cs/n\u00f6te 1.txt");
  const QString title = QString::fromUtf8("^Tavrin - Signed encryption of n\u00f6te 1\\.txt$");
  std::string hints, geometry;
  QString window;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!window.isEmpty()) {  // the job is at its pause: a key lets it end
      Output("xdotool", {"windowfocus", "--sync", window, "key", "space"});
      return;
    }
    const std::string ids = Output("xdotool", {"search", "--name", title});
    if (ids.empty()) return;
    window = QString::fromStdString(ids.substr(0, ids.find('\n')));
    hints = Output("xprop", {"-id", window, "WM_NORMAL_HINTS"});
    geometry = Output("xwininfo", {"-id", window});
    WriteFile(Path("go"), "");
  });
  poll.start(100);
  MyPGPExec(" -es ", file, "bob", 0, 0, 0, 0, 0, 0, 0);
  poll.stop();

  EXPECT_TRUE(messages.empty()) << messages.front().text;
  ASSERT_FALSE(hints.empty()) << "no console window titled " << title.toStdString();
  const auto [cellWidth, cellHeight] = PairAfter(hints, "program specified resize increment:");
  const auto [baseWidth, baseHeight] = PairAfter(hints, "program specified base size:");
  EXPECT_GE(cellWidth, 8);
  EXPECT_GE(cellHeight, 16);
  ASSERT_GT(cellWidth, 0);
  ASSERT_GT(cellHeight, 0);
  EXPECT_EQ((NumberAfter(geometry, "Width:") - baseWidth) / cellWidth, 100) << geometry;
  EXPECT_EQ((NumberAfter(geometry, "Height:") - baseHeight) / cellHeight, 30) << geometry;
}

}  // namespace
