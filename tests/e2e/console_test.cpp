// The chain on a real X display: the batch runs in the console window
// (xterm) and waits at its pause until a key is pressed there; pass phrases
// that pgp asks for are typed there too. Screenshots of the dialogs filled
// in and of the console window land in artifacts/.
#include "e2e.h"

#include "harness.h"
#include "platform/wndclass/wndclass.h"
#include "runner/myfuncs.h"
#include "settings/settings.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace e2e {
namespace {

constexpr int kPollMs = 200;

bool RunXdotool(const QStringList& arguments) {
  return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

bool FocusTheConsoleWindow() {
  return RunXdotool({"search", "--name", "^Tavrin - ", "windowfocus", "--sync"});
}

// The pass-phrase prompt of this test's pgp (PGPPATH is the test's GnuPG
// home) once it waits for keys in the console window: pgp asks on its
// terminal itself, with echo off. A number for each prompt (pgp's count of
// reads so far: a new prompt comes after the answer was read); 0 while
// there is none.
long WaitingPassPhrasePrompt() {
  const std::string home = "PGPPATH=" + EndToEnd::GnupgHome().string();
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadFile(entry.path() / "stat");  // "pid (name) state ppid ..."
    if (stat.find(" (pgp) ") == std::string::npos) continue;
    const std::string environment = ReadFile(entry.path() / "environ");
    if (environment.find(std::string(1, '\0') + home + '\0') == std::string::npos &&
        environment.rfind(home + '\0', 0) != 0)
      continue;
    const int terminal =
        ::open((entry.path() / "fd" / "0").c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (terminal < 0) continue;
    termios mode{};
    const bool asking = ::tcgetattr(terminal, &mode) == 0 && (mode.c_lflag & ECHO) == 0;
    ::close(terminal);
    if (!asking) continue;
    std::istringstream io(ReadFile(entry.path() / "io"));
    for (std::string line; std::getline(io, line);)
      if (line.rfind("syscr: ", 0) == 0) return std::stol(line.substr(7)) + 1;
  }
  return 0;
}

class ConsoleWindow : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "needs an X display";
  }

  // Answers the console window as a user would until the job has ended:
  // the pass phrase into each of the first `passPhrases` prompts (each a
  // prompt of its own), then, once pgp has written `output`, a key press at
  // the pause (pressed again until the job has ended, in case one came too
  // early). Keys are typed into the focused window through the X test
  // extension, as a real keyboard would.
  void AnswerTheConsole(const fs::path& output, int passPhrases, const std::string& shots) {
    if (!win::IsJobRunning()) return;
    QTimer::singleShot(kPollMs, [=, this] { AnswerTheConsole(output, passPhrases, shots); });
    if (passPhrasesTyped_ < passPhrases) {
      const long prompt = WaitingPassPhrasePrompt();
      if (prompt == 0 || prompt == lastPrompt_) return;
      if (passPhrasesTyped_ == 0) ScreenshotOfTheConsole(shots + "-pass-phrase");
      if (FocusTheConsoleWindow() && RunXdotool({"type", "--delay", "20", kPassPhrase}) &&
          RunXdotool({"key", "Return"})) {
        lastPrompt_ = prompt;
        ++passPhrasesTyped_;
      }
      return;
    }
    if (!fs::exists(output)) return;
    if (keysPressed_ == 0) ScreenshotOfTheConsole(shots + "-at-pause");
    if (FocusTheConsoleWindow() && RunXdotool({"key", "space"})) ++keysPressed_;
  }

  // Starts answering once Ok has started the job.
  void AnswerOnceRunning(const fs::path& output, int passPhrases, const std::string& shots) {
    QTimer::singleShot(0, [=, this] { AnswerTheConsole(output, passPhrases, shots); });
  }

  int keysPressed_ = 0;
  int passPhrasesTyped_ = 0;
  long lastPrompt_ = 0;
};

// Without a terminal program on PATH a job could ask nothing: it is
// refused before anything runs, naming the program and how to install it;
// directory encryption likewise, its files left plain.
TEST_F(EndToEnd, NoConsoleProgramIsNamedBeforeAnythingRuns) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "needs an X display";
  const fs::path emptyPath = home_ / "no programs";
  fs::create_directories(emptyPath);
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", QByteArray::fromStdString(emptyPath.string()));
  std::vector<std::string> told;
  win::SetMessageBoxHook([&told](const win::MessageBoxCall& call) {
    told.push_back(call.text);
    return IDOK;
  });
  MyPGPExec(" -e ", plaintext_.string(), "bob", 0, 0, 0, 0, 0, 0, 0);
  const fs::path directory = docs_ / "a d\u00efr";
  fs::create_directories(directory);
  std::ofstream(directory / "pl\u00e4n.txt") << kPlaintext;
  PathName = directory.string();
  pPhrase1 = pPhrase2 = "a pass phrase";
  const DirectoryEncryption bulk = BulkEncrypt();
  qputenv("PATH", path);
  win::SetMessageBoxHook(nullptr);

  const std::string why =
      "PGP's window needs a terminal program, and none was found on PATH (x-terminal-emulator "
      "or xterm). Install one, for instance xterm with \"sudo apt install xterm\", then try again";
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0], "The PGP job was not started: " + why + ".");
  EXPECT_EQ(told[1], why + ". Nothing was encrypted.");
  EXPECT_FALSE(bulk.ran);
  EXPECT_FALSE(fs::exists(encrypted_));
  EXPECT_EQ(ReadFile(plaintext_), kPlaintext);
  EXPECT_EQ(ReadFile(directory / "pl\u00e4n.txt"), kPlaintext);
  EXPECT_FALSE(fs::exists(directory / "pl\u00e4n.pgp"));
  for (const fs::path& dir : {fs::path(PGP_dir), directory})
    for (const char* file : {kBatchFile, kSemaphoreFile, "blkencpt.bat"})
      EXPECT_FALSE(fs::exists(dir / file)) << dir / file;
}

TEST_F(ConsoleWindow, PauseWaitsForAKeyPress) {
  Moments moments;
  moments.pickerOpen = [](HWND picker) {
    auto* table = static_cast<QComboBox*>(FindControl(picker, 101));
    table->showPopup();
    Screenshot("picker-open", "Tavrin(tm) 3.1 - View Key Names List");
    table->hidePopup();
  };
  moments.dialogFilled = [](HWND) {
    Screenshot("signed-encryption-filled", "Tavrin(tm) 3.1 -  Signed Encryption");
  };
  moments.jobStarted = [this] { AnswerTheConsole(encrypted_, 0, "console-window"); };

  EncryptForBobSignedByAlice(moments);

  EXPECT_GE(keysPressed_, 1);
  EXPECT_EQ(chooserShownAgain_, 300);
  EXPECT_FALSE(fs::exists(gnupgHome_ / kBatchFile));
  const fs::path decrypted = home_ / "decrypted.txt";
  const ProgramRun run =
      Gpg({"--status-fd", "1", "--output", decrypted.string(), "--decrypt", encrypted_.string()});
  EXPECT_NE(run.output.find("[GNUPG:] GOODSIG"), std::string::npos) << run.output;
  EXPECT_EQ(ReadFile(decrypted), kPlaintext);
}

// Without PGPPASS the pass phrase is asked in the console window, and
// asked again to be sure of it.
TEST_F(ConsoleWindow, ConventionalEncryptionWithThePassPhraseTypedTwice) {
  ::unsetenv("PGPPASS");
  ThroughTheChooser(130, 600, [this](HWND dialog) {
    BrowseTo(dialog, plaintext_);
    ScreenshotOf(dialog, "conventional-encryption-filled",
                 "Tavrin(tm) 3.1 - Encrypt Using IDEA (tm) ");
    AnswerOnceRunning(encrypted_, 2, "conventional-encryption");
    harness::Click(dialog, IDOK);
  });

  EXPECT_EQ(passPhrasesTyped_, 2);
  EXPECT_GE(keysPressed_, 1);
  const fs::path decrypted = home_ / "decrypted.txt";
  const ProgramRun run =
      Gpg({"--status-fd", "1", "--output", decrypted.string(), "--decrypt", encrypted_.string()});
  EXPECT_NE(run.output.find("[GNUPG:] NEED_PASSPHRASE_SYM"), std::string::npos) << run.output;
  EXPECT_EQ(ReadFile(decrypted), kPlaintext);
}

TEST_F(ConsoleWindow, UnsignedEncryptionForTwoTypedRecipients) {
  ThroughTheChooser(126, 500, [this](HWND dialog) {
    BrowseTo(dialog, plaintext_);
    harness::Type(dialog, kSecondField, "0x" + KeyIdOf("Bob") + " Alice");
    ScreenshotOf(dialog, "unsigned-encryption-filled", "Tavrin(tm) 3.1 - Unsigned Encryption");
    AnswerOnceRunning(encrypted_, 0, "unsigned-encryption");
    harness::Click(dialog, IDOK);
  });

  EXPECT_GE(keysPressed_, 1);
  const ProgramRun run = Gpg({"--status-fd", "1", "--output", "-", "--decrypt", encrypted_});
  EXPECT_NE(run.output.find("[GNUPG:] DECRYPTION_OKAY"), std::string::npos) << run.output;
}

TEST_F(ConsoleWindow, ClearSigningInTextMode) {
  TextMode = 1;
  Armor = 1;
  const fs::path signedFile = docs_ / "secret note.asc";
  ThroughTheChooser(134, 700, [&](HWND dialog) {
    BrowseTo(dialog, plaintext_);
    harness::Type(dialog, kSecondField, "Alice <alice@example.org>");
    ScreenshotOf(dialog, "sign-only-filled", "Tavrin(tm) 3.1 - Sign Plaintext File");
    AnswerOnceRunning(signedFile, 0, "sign-only");
    harness::Click(dialog, IDOK);
  });

  EXPECT_GE(keysPressed_, 1);
  const ProgramRun run = Gpg({"--status-fd", "1", "--verify", signedFile.string()});
  EXPECT_NE(run.output.find("[GNUPG:] GOODSIG"), std::string::npos) << run.output;
}

TEST_F(ConsoleWindow, DecryptionIntoANamedFile) {
  const fs::path encrypted = docs_ / "brief f\u00fcr bob.pgp";
  ASSERT_EQ(Gpg({"--output", encrypted.string(), "--recipient", "Bob", "--sign", "--local-user",
                 "Alice", "--encrypt", plaintext_.string()})
                .exitCode,
            0);
  const fs::path output = docs_ / "klartext f\u00fcr bob.txt";
  DecryptFromTheToolbar(encrypted, output.filename(), [&](HWND dialog) {
    ScreenshotOf(dialog, "decryption-filled", "Tavrin(tm) 3.1 - File Decryption");
    AnswerOnceRunning(output, 0, "decryption");
  });

  EXPECT_GE(keysPressed_, 1);
  EXPECT_EQ(ReadFile(output), kPlaintext);
  EXPECT_EQ(Decrypt, 0);
}

}  // namespace
}  // namespace e2e
