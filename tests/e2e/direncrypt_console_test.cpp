// Directory encryption on a real X display: the first job runs without a
// window, the second in the console window, where the user's own name is
// typed when PGP asks for it; "passwd.pgp" then decrypts, for the own key,
// to the passphrase.
#include "direncrypt_e2e.h"

#include "runner/myfuncs.h"

#include <QGuiApplication>
#include <QProcess>

namespace e2e {
namespace {

constexpr int kPollMs = 200;

bool RunXdotool(const QStringList& arguments) {
  return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

class DirectoryConsole : public DirectoryEndToEnd {
 protected:
  // Types the own name into the console window once it is there.
  void GiveTheOwnName() {
    if (!win::IsJobRunning() || typed_) return;
    QTimer::singleShot(kPollMs, [this] { GiveTheOwnName(); });
    if (!RunXdotool({"search", "--name", "^Tavrin - Encrypting the passphrase of ", "windowfocus",
                     "--sync"}))
      return;
    ScreenshotOfTheConsole("direncrypt-console");
    // The name, then an empty line: no further recipient.
    typed_ = RunXdotool({"type", "--delay", "30", "Alice\n\n"});
  }
  bool typed_ = false;
};

TEST_F(DirectoryConsole, PassphraseIsKeptForTheOwnKey) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "needs an X display";
  EncryptTheDirectory([this] { GiveTheOwnName(); });
  EXPECT_TRUE(typed_);
  ExpectEveryPlainFileEncrypted();
  const fs::path kept = home_ / "kept";
  const ProgramRun run =
      Gpg({"--output", kept.string(), "--decrypt", (directory_ / "passwd.pgp").string()});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadFile(kept), kDirectoryPassphrase);
  ASSERT_FALSE(told_.empty());
  EXPECT_EQ(told_.back(), "Process is complete. The directory is now encrypted");
  EXPECT_GT(scans_, 1);
  EXPECT_TRUE(leaks_.empty()) << leaks_.front();
}

// The way back on the same display: the Decrypt button given the
// directory, both passphrase fields left empty, so the passphrase comes out
// of "passwd.pgp" in the console window; every original is back byte for
// byte and "passwd.pgp" goes.
TEST_F(DirectoryConsole, RestoredWithThePassphraseFromPasswdPgp) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "needs an X display";
  EncryptTheDirectory([this] { GiveTheOwnName(); });
  ASSERT_TRUE(fs::exists(directory_ / "passwd.pgp"));
  told_.clear();
  leaks_.clear();
  RestoreTheDirectory("");
  for (const auto& [name, text] : plain_) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadFile(directory_ / name), text);
    EXPECT_FALSE(fs::exists(directory_ / (name.substr(0, name.rfind('.')) + ".pgp")));
  }
  EXPECT_EQ(ReadFile(directory_ / ".hidden"), "hidden\n");
  EXPECT_EQ(ReadFile(directory_ / "sub dir" / "inner.txt"), "inner\n");
  EXPECT_FALSE(fs::exists(directory_ / "passwd.pgp"));
  ASSERT_FALSE(told_.empty());
  EXPECT_EQ(told_.back(), "Restored 3 of 3 encrypted files in \"" + directory_.string() +
                              "\".\n\nEvery file is restored, so \"passwd.pgp\" is no longer "
                              "needed: it was removed.");
  EXPECT_TRUE(leaks_.empty()) << leaks_.front();
}

}  // namespace
}  // namespace e2e
