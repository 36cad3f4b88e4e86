// Jobs in a console window on a real display (run under xvfb-run; skipped
// offscreen).
#include "fixtures.h"

#include "platform/dos/dos.h"
#include "runner/myfuncs.h"
#include "settings/settings.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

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
  InstallPgp("#!/bin/sh\necho \"$@\" > pgp-args.txt\n");

  MyPGPExec(" -kv ", "", "", 0, 0, 0, 0, 0, 0, 0);

  EXPECT_TRUE(messages.empty()) << messages.front().text;
  EXPECT_EQ(ReadFile(Path("pgp-args.txt")), "-kv\n");
  EXPECT_FALSE(Exists(Path("tavrin$$.tmp")));
}

}  // namespace
