// The Extract dialog's picker (2300) over the listing, and a picker opened
// while the panel's refresh still writes the listing.
#include "keys/dialg_ke.h"
#include "keys_fixture.h"
#include "platform/dos/dos.h"
#include "platform/pvplus/pvplus.h"
#include "runner/myfuncs.h"
#include "settings/settings.h"

#include <QApplication>
#include <QTimer>

namespace keystest {
namespace {

// Extract's ListNames: every user ID is offered, unusable keys marked (a
// revoked key is extracted to hand its revocation on); a further user ID
// gives its key's ID; Cancel, or Ok with nothing chosen, keeps the field.
TEST_F(KeysTest, ExtractPicksTheKeyIdOfAnyUserIdAndCancelKeepsTheField) {
  WriteListing(kListing);
  std::vector<harness::Entry> entries;
  std::string afterCancel, afterFurtherUserId, afterRevoked, afterNothing;
  RunPanel([&](HWND panel) {
    InDialog(panel, 130, 1400, [&](HWND dialog) {
      harness::Type(dialog, 124, "typed");
      const auto pick = [dialog](std::function<void(HWND)> inPicker) {
        harness::WhenShown(2300, std::move(inPicker));
        harness::Click(dialog, 127);
        return harness::TextOf(dialog, 124);
      };
      afterCancel = pick([&](HWND picker) {
        entries = harness::EntriesOf(picker, 101);
        harness::ChooseRow(picker, 101, 4);
        harness::Click(picker, IDCANCEL);
      });
      afterFurtherUserId = pick([](HWND picker) {
        harness::ChooseRow(picker, 101, 4);
        harness::Click(picker, IDOK);
      });
      afterRevoked = pick([](HWND picker) {
        harness::ChooseRow(picker, 101, 7);
        harness::Click(picker, IDOK);
      });
      afterNothing = pick([](HWND picker) {
        SendDlgItemMessage(picker, 101, CB_SETCURSEL, -1, nullptr);
        harness::Click(picker, IDOK);
      });
      harness::Type(dialog, 128, "carol.asc");
      harness::Click(dialog, IDOK);
    });
    harness::Click(panel, IDCANCEL);
  });
  EXPECT_EQ(entries, (std::vector<harness::Entry>{
                         {"2048/1A2B3C4D Alice Liddell <alice@example.org>", true},
                         {"2048/1A2B3C4D Alice at work <alice@work.example>", true},
                         {"2048/5E6F7A8B Bob <bob@example.org>", true},
                         {"1024/0BADBEEF Carol <carol@example.org> (revoked)", true},
                         {"1024/DD11EE22 Dave <dave@example.org> (disabled)", true},
                         {"3072/EE33FF44 Erin <erin@example.org> (expired)", true}}));
  EXPECT_EQ(afterCancel, "typed");
  EXPECT_EQ(afterFurtherUserId, "0x1A2B3C4D");
  EXPECT_EQ(afterRevoked, "0x0BADBEEF");
  EXPECT_EQ(afterNothing, "0x0BADBEEF");
  EXPECT_EQ(PgpRuns(), (std::vector<Words>{{"-kx", "0x0BADBEEF", "carol.asc"}}));
}

// The panel's Cancel starts the refresh; a picker opened while it still
// writes the listing waits for it, with the busy cursor and its windows
// live, then shows the whole new listing: the half written so far is never
// where a reader finds it.
TEST_F(KeysTest, PickerOpenedDuringTheRefreshShowsTheFinishedListing) {
  WriteListing("old\n");
  std::ofstream(root_ / "new.tab") << kListing;
  const fs::path pause = root_ / "pause";
  std::ofstream(pause) << "";
  ::setenv("VELK30_PROBE_LISTING", (root_ / "new.tab").c_str(), 1);
  ::setenv("VELK30_PROBE_PAUSE", pause.c_str(), 1);

  RunPanel([](HWND panel) {
    InDialog(panel, 126, 1200, [](HWND dialog) {
      harness::Type(dialog, 124, "bob.asc");
      harness::Click(dialog, IDOK);
    });
    harness::Click(panel, IDCANCEL);
  });

  bool waitedWithBusyCursor = false, refusedMeanwhile = false;
  bool listingWhileWaiting = true;
  std::vector<harness::Entry> entries;
  int result = 0;
  RunPanel([&](HWND panel) {
    InDialog(panel, 130, 1400, [&](HWND dialog) {
      // Runs inside the wait, once the refresh has written half a listing.
      std::function<void()> whileWaiting = [&] {
        if (!fs::exists(pause.string() + ".reached")) {
          QTimer::singleShot(10, whileWaiting);
          return;
        }
        listingWhileWaiting = fs::exists(home_ / kListingFile);
        waitedWithBusyCursor = QApplication::overrideCursor() &&
                               QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        refusedMeanwhile = win::IsJobRunning() && harness::ActiveResource() == 1400;
        fs::remove(pause);
      };
      QTimer::singleShot(0, whileWaiting);
      harness::WhenShown(2300, [&](HWND picker) {
        entries = harness::EntriesOf(picker, 101);
        harness::Click(picker, IDCANCEL);
      });
      harness::Click(dialog, 127);
      harness::Click(dialog, IDCANCEL);
    });
    result = 1;
    harness::Click(panel, IDCANCEL);
  });
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(listingWhileWaiting);
  EXPECT_TRUE(waitedWithBusyCursor);
  EXPECT_TRUE(refusedMeanwhile);
  EXPECT_EQ(entries.size(), 6u);
  EXPECT_EQ(ReadFile(home_ / kListingFile), kListing);
}

}  // namespace
}  // namespace keystest
