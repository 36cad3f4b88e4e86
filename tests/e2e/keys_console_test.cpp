// Key management on a real X display: each command runs in the console
// window (xterm), where pgp's questions are answered by typing
// into it through the X test extension, as a user would, and its pause by a
// key press once the command has done its work.
#include "app/velk30.h"
#include "e2e.h"
#include "harness.h"
#include "platform/commdlg/commdlg.h"
#include "platform/wndclass/wndclass.h"
#include "runner/myfuncs.h"
#include "settings/settings.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <map>

namespace e2e {
namespace {

constexpr int kPollMs = 200;
constexpr int kPollsBeforeGivingUp = 300;  // a minute

bool RunXdotool(const QStringList& arguments) {
  return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

bool FocusConsole() {
  return RunXdotool({"search", "--name", "^Tavrin - ", "windowfocus", "--sync"});
}

// Answers one job in the console window: types `answers` once the window is
// there, then presses a key for the pause once `done` says the command had
// its effect (or, so that a failed step cannot hang the test, after a
// minute), until the job has ended.
class ConsoleAnswers {
 public:
  ConsoleAnswers(std::string answers, std::function<bool()> done, std::string screenshot = {})
      : answers_(std::move(answers)), done_(std::move(done)), screenshot_(std::move(screenshot)) {
    QTimer::singleShot(0, &alive_, [this] { Poll(); });
  }
  bool Done() const { return sawDone_; }

 private:
  void Poll() {
    if (!win::IsJobRunning()) return;
    QTimer::singleShot(kPollMs, &alive_, [this] { Poll(); });
    ++polls_;
    if (!typed_) {
      if (!FocusConsole()) return;
      typed_ = answers_.empty() ||
               RunXdotool({"type", "--delay", "30", QString::fromStdString(answers_)});
      return;
    }
    sawDone_ = sawDone_ || done_();
    if (!sawDone_ && polls_ < kPollsBeforeGivingUp) return;
    if (!screenshot_.empty()) {
      ScreenshotOfTheConsole(screenshot_);
      screenshot_.clear();
    }
    if (FocusConsole()) RunXdotool({"key", "space"});
  }

  std::string answers_;
  std::function<bool()> done_;
  std::string screenshot_;
  bool typed_ = false, sawDone_ = false;
  int polls_ = 0;
  QObject alive_;  // its timers end with it
};

class KeyConsole : public EndToEnd {
 protected:
  // In the panel: opens dialog `resource`, fills it, and presses Ok with the
  // console answered as `answers` says; true when the command had its effect.
  static bool RunInConsole(HWND panel, int button, int resource, std::function<void(HWND)> fill,
                           const std::string& answers, std::function<bool()> done,
                           const std::string& screenshot = {}) {
    bool effect = false;
    harness::WhenShown(resource, [&](HWND dialog) {
      fill(dialog);
      ConsoleAnswers console(answers, done, screenshot);
      harness::Click(dialog, IDOK);
      effect = console.Done();
    });
    harness::Click(panel, button);
    return effect;
  }
  // A panel button that runs its command at once (-kg, -kc).
  static bool RunAtOnce(HWND panel, int button, const std::string& answers,
                        std::function<bool()> done) {
    ConsoleAnswers console(answers, std::move(done));
    harness::Click(panel, button);
    return console.Done();
  }
  static std::string Colons(const std::string& userId) {
    return Gpg({"--with-colons", "--list-sigs", userId}).output;
  }
};

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(KeyConsole, EveryKeyCommandInTheConsoleAndThePickersShowTheResult) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "needs an X display";
  const fs::path keyFiles = home_.parent_path() / "key files";
  fs::create_directories(keyFiles);
  const fs::path carolFile = keyFiles / "carol key.asc";
  ExportNewKey("Carol <carol@example.org>", carolFile);
  const std::string aliceId = KeyIdOf("Alice");
  const auto aliceSignsBob = [&] { return Has(Colons("bob@example.org"), aliceId); };

  TMainWindow window(nullptr, "Tavrin(tm) 3.1 - Windows Front End for PGP(tm)");
  ASSERT_TRUE(window.Create());
  window.Show(SW_SHOWNORMAL);
  const HWND toolbar = DockedView(window, 100);
  ASSERT_NE(toolbar, nullptr);

  std::map<std::string, bool> effects;
  harness::WhenShown(1100, [&](HWND panel) {
    Screenshot("key-panel", "Tavrin(tm) 3.1 - Key Management Routines");
    // PGP's questions: the kind of key, the user ID, the pass phrase twice
    // (typed whatever PGPPASS holds).
    const std::string typedPhrase = std::string(kPassPhrase) + "\n";
    effects["generate"] =
        RunAtOnce(panel, 127, "1\nGina <gina@example.org>\n" + typedPhrase + typedPhrase, [] {
          return Gpg({"--list-secret-keys", "gina@example.org"}).exitCode == 0;
        });
    effects["view"] = RunInConsole(
        panel, 134, 1500, [](HWND dialog) { harness::Type(dialog, 124, "gina"); }, "",
        [] { return true; }, "console-view");
    effects["fingerprint"] = RunInConsole(
        panel, 138, 1600, [](HWND dialog) { harness::Type(dialog, 124, "bob"); }, "",
        [] { return true; }, "console-fingerprint");
    const fs::path extracted = docs_ / "bob's k\u00e9y.pgp";
    effects["extract"] = RunInConsole(
        panel, 130, 1400,
        [&](HWND dialog) {
          harness::Type(dialog, 124, "bob@example.org");
          harness::Type(dialog, 128, extracted.string());
        },
        "", [&] { return fs::exists(extracted) && fs::file_size(extracted) > 0; });
    effects["add"] = RunInConsole(
        panel, 126, 1200,
        [&](HWND dialog) {
          commdlg::SetNextOpenFileName(carolFile.string());
          harness::Click(dialog, 127);
        },
        "n\n",  // pgp asks whether to certify Carol's new key: no
        [] {
          return Gpg({"--list-keys", "carol@example.org"}).exitCode == 0;
        });
    effects["sign"] = RunInConsole(
        panel, 133, 1300,
        [](HWND dialog) {
          harness::Type(dialog, 124, "bob@example.org");
          harness::Type(dialog, 128, "Alice");
          Screenshot("sign-dialog-filled", "Tavrin(tm) 3.1 - Key Mgmt - Sign and Certify");
        },
        "y\n" + typedPhrase, aliceSignsBob, "console-after-signing");
    // pgp shows Bob's own signature of his user ID (kept without a
    // question) and asks about Alice's.
    effects["remove signature"] = RunInConsole(
        panel, 110, 1900, [](HWND dialog) { harness::Type(dialog, 128, "bob@example.org"); }, "y\n",
        [&] { return !aliceSignsBob(); });
    // A new user ID, not primary; the pass phrase stays.
    effects["edit"] = RunInConsole(
        panel, 107, 1700, [](HWND dialog) { harness::Type(dialog, 124, "alice@example.org"); },
        "y\nAlice Second <alice2@example.org>\nn\nn\n",
        [] { return Has(Colons("alice@example.org"), "Alice Second <alice2@example.org>"); });
    effects["revoke"] = RunInConsole(
        panel, 120, 2000, [](HWND dialog) { harness::Type(dialog, 124, "mallory@example.org"); },
        "y\n",
        [] {
          return Colons("mallory@example.org").rfind("pub:r:", 0) == 0 ||
                 Has(Colons("mallory@example.org"), "\npub:r:");
        });
    effects["remove"] = RunInConsole(
        panel, 132, 1800, [](HWND dialog) { harness::Type(dialog, 124, "carol@example.org"); },
        "y\n",
        [] {
          return Gpg({"--list-keys", "carol@example.org"}).exitCode != 0;
        });
    harness::Click(panel, IDCANCEL);
  });
  harness::Click(toolbar, 133);
  ASSERT_TRUE(harness::AllStepsRan());
  for (const auto& [step, effect] : effects) EXPECT_TRUE(effect) << step;

  // The panel's Cancel rebuilt the listing: the signed-encryption picker
  // shows the new key, Alice's new user ID, Mallory revoked and not to be chosen, and
  // Carol no more.
  std::vector<harness::Entry> entries;
  harness::WhenShown(300, [&](HWND chooser) {
    harness::WhenShown(400, [&](HWND dialog) {
      harness::WhenShown(2800, [&](HWND picker) {
        entries = harness::EntriesOf(picker, 101);
        auto* table = static_cast<QComboBox*>(FindControl(picker, 101));
        table->showPopup();
        Screenshot("picker-after-key-changes", "Tavrin(tm) 3.1 - View Key Names List");
        table->hidePopup();
        harness::Click(picker, IDCANCEL);
      });
      harness::Click(dialog, 126);
      harness::Click(dialog, IDCANCEL);
    });
    harness::Click(chooser, 127);
    harness::Click(chooser, IDCANCEL);
  });
  harness::Click(toolbar, 134);
  ASSERT_TRUE(harness::AllStepsRan());
  std::vector<std::string> texts;
  for (const harness::Entry& entry : entries)
    texts.push_back(entry.text.substr(entry.text.find(' ') + 1) +
                    (entry.offered ? "" : " [greyed]"));
  std::sort(texts.begin(), texts.end());  // gpg lists the newest user ID first
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "Alice <alice@example.org>", "Alice Second <alice2@example.org>",
                       "Bob <bob@example.org>", "Gina <gina@example.org>",
                       "Mallory & Co | \"x\" > y <mallory@example.org> (revoked) [greyed]"}));
}

}  // namespace
}  // namespace e2e
