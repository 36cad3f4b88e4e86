// ListNames and the key picker (dialog 2800) over the key listing: what a
// pick puts into its caller's field, typing in the picker, listings it
// cannot show, hostile user IDs.
#include "dialogs_fixture.h"

namespace fileopstest {
namespace {

// ---- ListNames and the picker -----------------------------------------------------

TEST_F(FileOpsDialogs, ListNamesPutsTheKeyIdAndASecondPickReplaces) {
  WriteListing(kListing);
  std::vector<std::string> rows;
  int firstSelection = -2;
  std::string afterFirst, afterSecond;
  RunSigned([&](HWND view) {
    harness::Type(view, 128, "carol");
    ListNames(view, [&](HWND picker) {
      rows = harness::RowsOf(picker, 101);
      firstSelection = static_cast<int>(SendDlgItemMessage(picker, 101, CB_GETCURSEL, 0, nullptr));
      harness::ChooseRow(picker, 101, kBobRow);
      harness::Click(picker, IDOK);
    });
    afterFirst = harness::TextOf(view, 128);
    ListNames(view, [&](HWND picker) {
      harness::ChooseRow(picker, 101, kAliceRow);
      harness::Click(picker, IDOK);
    });
    afterSecond = harness::TextOf(view, 128);
    harness::Click(view, IDCANCEL);
  });
  // The ring's path has one blank, in "velk30 filés": its second word is shown.
  const std::string ring = KeyringInUse();
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "", "ring: " + ring.substr(ring.find(' ') + 1) + "'", "bits/keyID User ID",
                      "2048/1A2B3C4D Alice <alice@example.org>",
                      "2048/5E6F7A8B Bob <bob@example.org>", "matching found."}));
  EXPECT_EQ(firstSelection, kAliceRow);  // no row begins with "3": the fourth row
  EXPECT_EQ(afterFirst, "0x5E6F7A8B");
  EXPECT_EQ(afterSecond, "0x1A2B3C4D");
  EXPECT_EQ(TheText1, "0x1A2B3C4D");
}

TEST_F(FileOpsDialogs, PickerCancelChangesNothing) {
  WriteListing(kListing);
  TheText1 = "before";
  std::string field;
  RunSigned([&](HWND view) {
    harness::Type(view, 128, "carol");
    ListNames(view, [](HWND picker) {
      harness::ChooseRow(picker, 101, kBobRow);
      harness::Click(picker, IDCANCEL);
    });
    field = harness::TextOf(view, 128);
    harness::Click(view, IDCANCEL);
  });
  EXPECT_EQ(field, "carol");
  EXPECT_EQ(TheText1, "before");
}

TEST_F(FileOpsDialogs, PickWithoutKeyIdLeavesTheField) {
  struct Case {
    const char* name;
    std::string listing;
  };
  for (const Case& c : {Case{"NoListing", ""}, Case{"RowWithoutSlash", "pub x Alice\r\n"}}) {
    SCOPED_TRACE(c.name);
    fs::remove(home_ / kListingFile);
    if (!c.listing.empty()) WriteListing(c.listing);
    std::string field;
    RunSigned([&](HWND view) {
      harness::Type(view, 128, "carol");
      ListNames(view, [](HWND picker) { harness::Click(picker, IDOK); });
      field = harness::TextOf(view, 128);
      harness::Click(view, IDCANCEL);
    });
    EXPECT_EQ(field, "carol");
    EXPECT_EQ(TheText1, "0x");
  }
}

// A picker over a listing of no key says, between the key table and the
// buttons, which key ring the listing was made from (here in a folder with
// a blank and a non-ASCII letter) and how to use another; over a listing of
// keys it says nothing of it.
TEST_F(FileOpsDialogs, PickerOverAListingOfNoKeyNamesItsKeyRing) {
  const std::string noKeys =
      "\r\nKey ring: '/x/pubring.kbx'\r\nType bits/keyID    Date       User ID\r\n"
      "0 matching keys found.\r\n";
  const std::string told = "No keys are listed from the key ring '" + KeyringInUse() +
                           "'. To use another key ring, set PGPPath in Preferences to the "
                           "directory that holds it.";
  struct Case {
    const char* name;
    int dialog, picker;
    std::string listing, shown;
  };
  for (const Case& c : {Case{"SignedNoKeys", 400, 2800, noKeys, told},
                        Case{"UnsignedNoKeys", 500, 2200, noKeys, told},
                        Case{"SignedKeys", 400, 2800, kListing, ""}}) {
    SCOPED_TRACE(c.name);
    WriteListing(c.listing);
    std::string shown = "(no picker)";
    bool clear = false;
    RunDialog(c.dialog, [&](HWND view) {
      harness::WhenShown(c.picker, [&](HWND picker) {
        shown.clear();
        const QWidget* table = FindControl(picker, 101);
        const QWidget* ok = FindControl(picker, IDOK);
        ASSERT_TRUE(table && ok);
        if (const auto* label = table->window()->findChild<QLabel*>("NoKeysListed")) {
          shown = label->text().toStdString();
          // Whole, under the table, above the buttons, inside the window.
          clear = label->isVisibleTo(table->window()) &&
                  label->geometry().top() > table->geometry().bottom() &&
                  label->geometry().bottom() < ok->geometry().top() &&
                  label->heightForWidth(label->width()) <= label->height() &&
                  ok->geometry().bottom() < table->window()->height();
        }
        harness::Click(picker, IDCANCEL);
      });
      harness::Click(view, 126);
      harness::Click(view, IDCANCEL);
    });
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(clear, !c.shown.empty());
  }
}

TEST_F(FileOpsDialogs, TypedTextThatIsNoRowPicksNothing) {
  WriteListing(kListing);
  std::string field;
  RunSigned([&](HWND view) {
    harness::Type(view, 128, "carol");
    ListNames(view, [](HWND picker) {
      harness::Type(picker, 101, "nobody");
      EXPECT_EQ(SendDlgItemMessage(picker, 101, CB_GETCURSEL, 0, nullptr), -1);
      harness::Click(picker, IDOK);
    });
    field = harness::TextOf(view, 128);
    harness::Click(view, IDCANCEL);
  });
  EXPECT_EQ(field, "carol");
}

// Keys as the keyboard gives them: to the narrowed list while it is shown
// (a popup takes the keyboard), else to the key table's entry field.
void PressKeys(HWND picker, const QString& keys, Qt::Key last) {
  QWidget* table = FindControl(picker, 101);
  ASSERT_NE(table, nullptr);
  QWidget* field = table->focusProxy();
  ASSERT_NE(field, nullptr);
  const auto target = [field] {
    QWidget* popup = QApplication::activePopupWidget();
    return popup ? popup : field;
  };
  for (const QChar key : keys) QTest::keyClicks(target(), QString(key));
  QTest::keyClick(target(), last);
}

// Part of a name typed into a picker, then Return: the picker closes with
// the first key holding it, as Ok would, and its caller's field has the
// key's ID, and its tooltip and accessible description say whose key it
// is until the text changes. Escape closes the picker.
TEST_F(FileOpsDialogs, TypingInThePickerAndReturnPicksTheFirstKeyHoldingIt) {
  WriteListing(kListing);
  struct Case {
    int dialog, picker;
    const char* typed;
    std::string field, whose;
  };
  for (const Case& c :
       {Case{400, 2800, "BOB@", "0x5E6F7A8B", "Bob <bob@example.org> (0x5E6F7A8B)"},
        Case{500, 2200, "lic", "0x1A2B3C4D", "Alice <alice@example.org> (0x1A2B3C4D)"},
        Case{400, 2800, "zzz", "carol", ""}}) {
    SCOPED_TRACE(c.typed);
    std::string field, tip, description, tipAfterTyping = "unchanged";
    int pickerResult = 0;
    RunDialog(c.dialog, [&](HWND view) {
      harness::Type(view, kSecondField, "carol");
      harness::WhenShown(c.picker, [&](HWND picker) {
        PressKeys(picker, QString::fromLatin1(c.typed), Qt::Key_Return);
        // Nothing holds "zzz": Return gave Ok nothing to pick; Escape ends.
        pickerResult = harness::ActiveResource() == c.picker ? 0 : 1;
        if (pickerResult == 0) PressKeys(picker, QString(), Qt::Key_Escape);
      });
      harness::Click(view, 126);
      field = harness::TextOf(view, kSecondField);
      tip = FindControl(view, kSecondField)->toolTip().toStdString();
      description = FindControl(view, kSecondField)->accessibleDescription().toStdString();
      harness::Type(view, kSecondField, "dave");
      tipAfterTyping = FindControl(view, kSecondField)->toolTip().toStdString();
      harness::Click(view, IDCANCEL);
    });
    EXPECT_EQ(field, c.field);
    EXPECT_EQ(tip, c.whose);
    if (!c.whose.empty()) {
      EXPECT_EQ(description, c.whose);
    }
    EXPECT_EQ(tipAfterTyping, "");
  }
}

// A listing the picker cannot show is told, naming it and why; the picker
// then opens empty. A large listing is shown (see the key table's tests).
TEST_F(FileOpsDialogs, ListingThePickerCannotShowIsTold) {
  const fs::path listing = home_ / kListingFile;
  const struct {
    const char* name;
    std::function<void()> make;
    std::string why;
  } cases[] = {
      {"AFolder", [&] { fs::create_directory(listing); }, "it is a folder"},
      {"LargerThanAPickerTakes",
       [&] {
         WriteListing(kListing);
         fs::resize_file(listing, (std::uintmax_t{1} << 30) + 1);  // sparse: no disk used
       },
       "it holds 1073741825 bytes, more than the 1073741824 a picker takes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(listing);
    messages_.clear();
    c.make();
    std::size_t entries = 99;
    RunSigned([&](HWND view) {
      ListNames(view, [&](HWND picker) {
        entries = harness::EntriesOf(picker, 101).size();
        harness::Click(picker, IDCANCEL);
      });
      harness::Click(view, IDCANCEL);
    });
    EXPECT_EQ(entries, 0u);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text,
              "The key listing " + listing.string() + " cannot be shown: " + c.why + ".");
  }
  fs::remove_all(listing);
}

// A user ID that someone else chose reaches the listing unchanged, on a
// line of its own below its key's line. Picking it gives the key ID of its
// key's line, "0x" and hex digits, whatever the user ID holds: the batch
// runs pgp with that one argument and nothing else (these user IDs once
// gave "0x11 -w", which wiped the plaintext, "0x -kr c", "0x +forc" and
// "0x -oevi").
TEST_F(FileOpsDialogs, HostileUserIdInTheListingRunsOnlyPgp) {
  const std::string indent(30, ' ');
  for (const char* userId : {"a x/11 b -w", "u X/ v -kr c", "u X/ v +force", "u X/ v -oevil",
                             "x 1/&|>%^<z", "x 1/\"&|>a"}) {
    SCOPED_TRACE(userId);
    fs::remove(probeLog_);
    WriteListing(
        "\r\nKey ring: '/x/pubring.kbx'\r\nType bits/keyID    Date       User ID\r\n"
        "pub  2048/1A2B3C4D 2024/01/01 Alice <alice@example.org>\r\n"
        "pub  2048/5E6F7A8B 2024/01/02 Bob <bob@example.org>\r\n" +
        indent + userId + "\r\n2 matching keys found.\r\n");
    std::vector<harness::Entry> entries;
    RunSigned([&](HWND view) {
      harness::Type(view, 124, "note.txt");
      ListNames(view, [&](HWND picker) {
        entries = harness::EntriesOf(picker, 101);
        harness::ChooseRow(picker, 101, 5);
        harness::Click(picker, IDOK);
      });
      harness::Click(view, IDOK);
    });
    EXPECT_EQ(entries,
              (std::vector<harness::Entry>{{"2048/1A2B3C4D Alice <alice@example.org>", true},
                                           {"2048/5E6F7A8B Bob <bob@example.org>", true},
                                           {std::string("2048/5E6F7A8B ") + userId, true}}));
    EXPECT_EQ(Batch(), ExpectedBatch(" -es note.txt 0x5E6F7A8B"));
    EXPECT_EQ(PgpRuns(), (std::vector<Words>{{"-es", "note.txt", "0x5E6F7A8B"}}));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(pgpDir_))
      left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"note.txt", kBatchFile}));
  }
}

// ListNames of unsigned encryption opens its own picker; a pick replaces
// what was typed, a cancelled picker leaves it.
TEST_F(FileOpsDialogs, UnsignedListNamesReplacesTheTypedRecipient) {
  WriteListing(kListing);
  std::string afterPick, afterCancel;
  RunDialog(500, [&](HWND view) {
    harness::Type(view, kSecondField, "carol dave");
    harness::WhenShown(2200, [](HWND picker) {
      harness::ChooseRow(picker, 101, kBobRow);
      harness::Click(picker, IDOK);
    });
    harness::Click(view, 126);
    afterPick = harness::TextOf(view, kSecondField);
    harness::WhenShown(2200, [](HWND picker) {
      harness::ChooseRow(picker, 101, kAliceRow);
      harness::Click(picker, IDCANCEL);
    });
    harness::Click(view, 126);
    afterCancel = harness::TextOf(view, kSecondField);
    harness::Type(view, kFileField, "note.txt");
    harness::Click(view, IDOK);
  });
  EXPECT_EQ(afterPick, "0x5E6F7A8B");
  EXPECT_EQ(afterCancel, "0x5E6F7A8B");
  EXPECT_EQ(PgpRuns(), (std::vector<Words>{{"-e", "note.txt", "0x5E6F7A8B"}}));
}

}  // namespace
}  // namespace fileopstest
