// The encryption chooser and the plain-text notice.
#include "dialogs_fixture.h"

namespace fileopstest {
namespace {

// ---- The chooser ------------------------------------------------------------------

TEST_F(FileOpsDialogs, ChooserOpensSignedAndIsShownAgain) {
  int resourceAfterSigned = 0;
  // Steps are set up before ExecDialog, which does not return until the chooser has been ended.
  harness::WhenShown(300, [](HWND chooser) { harness::Click(chooser, 127); });
  harness::WhenShown(400, [](HWND view) {
    harness::Type(view, 124, "note.txt");
    harness::Type(view, 128, "bob");
    harness::Click(view, IDOK);
  });
  // A second step for 300 meets the chooser when it comes back after Ok in dialog 400. Its Cancel
  // gives ExecDialog the IDCANCEL checked below.
  harness::WhenShown(300, [&](HWND chooser) {
    resourceAfterSigned = harness::ActiveResource();
    harness::Click(chooser, IDCANCEL);
  });
  EXPECT_EQ(GetModule()->ExecDialog(new PVDIALOG_ENCRPT3Dlg(nullptr, 300)), IDCANCEL);
  EXPECT_TRUE(harness::AllStepsRan());
  EXPECT_EQ(resourceAfterSigned, 300);
  EXPECT_EQ(PgpRuns(), (std::vector<Words>{{"-es", "note.txt", "bob"}}));
}

// The notice comes before sign-only opens, which it does all the same; a
// clear signature needs both text mode and ASCII armour.
TEST_F(FileOpsDialogs, PlainShowsTheNoticeUnlessTextModeAndArmorAreOn) {
  // Each pair is TextMode, then Armor. {1, 0} and {0, 1} show that one setting alone does not stop
  // the notice.
  const std::pair<int16_t, int16_t> settings[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (const auto& [textMode, armor] : settings) {
    SCOPED_TRACE("TextMode " + std::to_string(textMode) + ", Armor " + std::to_string(armor));
    TextMode = textMode;
    Armor = armor;
    // Without this, the notices of earlier rounds would still be counted when one is expected
    // below.
    messages_.clear();
    // No round expects 99 messages, so the comparison below fails if dialog 700 never opens.
    std::size_t messagesWhenSignOnlyOpened = 99;
    harness::WhenShown(300, [](HWND chooser) {
      harness::Click(chooser, 134);
      harness::Click(chooser, IDCANCEL);
    });
    harness::WhenShown(700, [&](HWND view) {
      // The count is taken as dialog 700 opens. If it equals the count at the end, the notice came
      // first and nothing was added later.
      messagesWhenSignOnlyOpened = messages_.size();
      harness::Click(view, IDCANCEL);
    });
    GetModule()->ExecDialog(new PVDIALOG_ENCRPT3Dlg(nullptr, 300));
    EXPECT_TRUE(harness::AllStepsRan());
    EXPECT_EQ(messagesWhenSignOnlyOpened, messages_.size());
    EXPECT_TRUE(PgpRuns().empty());
    if (textMode == 1 && armor == 1) {
      EXPECT_TRUE(messages_.empty());
      continue;
    }
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].owner, nullptr);
    EXPECT_EQ(messages_[0].text,
              "If you want to clearsign, please set Text Mode and ASCII Armor on in Prefs.");
    EXPECT_EQ(messages_[0].caption, "Notice");
    EXPECT_EQ(messages_[0].type, static_cast<unsigned>(MB_OK | MB_ICONINFORMATION));
  }
}

// The chooser opens each operation's dialog and is shown again after it.
TEST_F(FileOpsDialogs, ChooserOpensEachOperationAndIsShownAgain) {
  struct Case {
    int button, dialog;
    Words pgpArguments;
  };
  for (const Case& c : {Case{126, 500, {"-e", "note.txt", "bob"}},
                        Case{130, 600, {"-c", "note.txt"}}, Case{134, 700, {"-s", "note.txt"}}}) {
    SCOPED_TRACE(c.dialog);
    // PgpRuns reads the whole log, so a run left from the case before would make this case's list
    // one too long.
    fs::remove(probeLog_);
    int shownAgain = 0;
    harness::WhenShown(300, [&](HWND chooser) { harness::Click(chooser, c.button); });
    harness::WhenShown(c.dialog, [&](HWND view) {
      harness::Type(view, kFileField, "note.txt");
      // Of these three dialogs, 500 is the one given a recipient; its "bob" becomes the last
      // argument after "-e note.txt".
      if (c.dialog == 500) harness::Type(view, kSecondField, "bob");
      harness::Click(view, IDOK);
    });
    harness::WhenShown(300, [&](HWND chooser) {
      shownAgain = harness::ActiveResource();
      harness::Click(chooser, IDCANCEL);
    });
    EXPECT_EQ(GetModule()->ExecDialog(new PVDIALOG_ENCRPT3Dlg(nullptr, 300)), IDCANCEL);
    EXPECT_TRUE(harness::AllStepsRan());
    EXPECT_EQ(shownAgain, 300);
    EXPECT_EQ(PgpRuns(), std::vector<Words>{c.pgpArguments});
  }
}

}  // namespace
}  // namespace fileopstest
