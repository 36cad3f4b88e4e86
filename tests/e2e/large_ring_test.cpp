// A key ring of real size on a real X display: 10,000 keys and the
// recipient's, the signed-encryption picker opened, part of the recipient's
// name typed on the keyboard, Return; the job runs in the console window
// and gpg checks whom the file is encrypted to.
#include "e2e.h"

#include "harness.h"
#include "platform/commdlg/commdlg.h"
#include "platform/wndclass/wndclass.h"
#include "runner/myfuncs.h"
#include "settings/settings.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>

#include <sstream>

namespace e2e {
namespace {

constexpr int kMembers = 10000;

bool RunXdotool(const QStringList& arguments) {
  return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// The key box of kMembers keys, made once into the build tree.
fs::path LargeKeyBox() {
  const fs::path box = LARGE_KEYBOX;
  if (!fs::exists(box)) {
    fs::create_directories(box.parent_path());
    QProcess::execute(QStringLiteral("bash"),
                      {QStringLiteral(MAKE_KEYRING), QString::number(kMembers),
                       QString::fromStdString(box.string())});
  }
  return box;
}

// Field `field` (5: the key ID, 16 hex digits) of the first colon line of
// `kind` ("pub", "sub") that gpg lists for `name` in `home`.
std::string ColonField(const fs::path& home, const std::string& name, const std::string& kind,
                       int field) {
  std::stringstream lines(GpgIn(home, {"--with-colons", "--list-keys", name}).output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(kind + ":", 0) != 0) continue;
    std::stringstream fields(line);
    std::string value;
    for (int i = 0; i < field; ++i) std::getline(fields, value, ':');
    return value;
  }
  return {};
}

class LargeRing : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "needs an X display";
    ring_ = home_.parent_path() / "gr\u00f6\u00dfer ring";
    fs::remove_all(ring_);
    fs::create_directories(ring_);
    fs::permissions(ring_, fs::perms::owner_all, fs::perm_options::replace);
    const fs::path box = LargeKeyBox();
    ASSERT_TRUE(fs::exists(box)) << "make-keyring.sh made no " << box;
    fs::copy_file(box, ring_ / "pubring.kbx");
    ASSERT_EQ(GpgIn(ring_, {"--quick-gen-key", "Zora Quill <zora@example.org>", "future-default",
                            "default", "never"})
                  .exitCode,
              0);
    PGP_dir = ring_.string();
    ::setenv("PGPPATH", ring_.c_str(), 1);
  }
  void TearDown() override {
    StopAgentOf(ring_);
    EndToEnd::TearDown();
  }

  // Presses a key in the console window at its pause, until the job ends.
  void PressAKeyAtThePause() {
    if (!win::IsJobRunning()) return;
    QTimer::singleShot(200, [this] { PressAKeyAtThePause(); });
    if (!fs::exists(encrypted_)) return;
    if (RunXdotool({"search", "--name", "^Tavrin - ", "windowfocus", "--sync"}) &&
        RunXdotool({"key", "space"}))
      ++keysPressed_;
  }

  fs::path ring_;
  int keysPressed_ = 0;
};

TEST_F(LargeRing, PartOfANameTypedAndReturnPicksTheKeyAmongTenThousand) {
  std::size_t entries = 0;
  std::string focused, field, whose;
  harness::WhenShown(300, [](HWND chooser) { harness::Click(chooser, 127); });
  harness::WhenShown(400, [&](HWND dialog) {
    commdlg::SetNextOpenFileName(plaintext_.string());
    harness::Click(dialog, 127);
    harness::WhenShown(2800, [&](HWND picker) {
      entries = harness::EntriesOf(picker, 101).size();
      // The picker's own focus, which the window system's (given below, and
      // late on a busy machine) then goes to.
      QWidget* table = FindControl(picker, 101);
      if (auto* entry = qobject_cast<QLineEdit*>(table->window()->focusWidget()))
        focused = entry->parentWidget() == table ? "key table" : "elsewhere";
      // The keyboard as a user's: X events into the focused picker window,
      // once the window system has it (without a window manager to
      // activate it, the focus is set on it directly).
      RunXdotool({"search", "--sync", "--name", "^Tavrin\\(tm\\) 3\\.1 - View Key Names List$",
                  "windowfocus", "--sync"});
      RunXdotool({"type", "--delay", "40", "ORA Q"});
      RunXdotool({"key", "Return"});
    });
    harness::Click(dialog, 126);
    field = harness::TextOf(dialog, kSecondField);
    whose = FindControl(dialog, kSecondField)->toolTip().toStdString();
    harness::Type(dialog, 103, "Zora");
    QTimer::singleShot(0, [this] { PressAKeyAtThePause(); });
    harness::Click(dialog, IDOK);
    harness::WhenShown(300, [](HWND chooser) { harness::Click(chooser, IDCANCEL); });
  });
  ClickToolbarButton(kEncryptToolbarButton);

  EXPECT_EQ(entries, kMembers + 1u);
  EXPECT_EQ(focused, "key table");
  const std::string keyId = ColonField(ring_, "zora@example.org", "pub", 5);
  ASSERT_EQ(keyId.size(), 16u);
  EXPECT_EQ(field, "0x" + keyId.substr(8));
  EXPECT_EQ(whose, "Zora Quill <zora@example.org> (0x" + keyId.substr(8) + ")");
  EXPECT_GE(keysPressed_, 1);
  // Encrypted to Zora's encryption subkey, signed by Zora.
  const std::string subkeyId = ColonField(ring_, "zora@example.org", "sub", 5);
  const fs::path decrypted = home_ / "decrypted.txt";
  const ProgramRun run = GpgIn(ring_, {"--status-fd", "1", "--output", decrypted.string(),
                                       "--decrypt", encrypted_.string()});
  EXPECT_NE(run.output.find("[GNUPG:] ENC_TO " + subkeyId + " "), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("[GNUPG:] ENC_TO ", run.output.find("[GNUPG:] ENC_TO ") + 1),
            std::string::npos)
      << "encrypted to more than one key: " << run.output;
  EXPECT_NE(run.output.find("[GNUPG:] GOODSIG " + keyId + " Zora Quill"), std::string::npos)
      << run.output;
  EXPECT_EQ(ReadFile(decrypted), kPlaintext);
}

}  // namespace
}  // namespace e2e
