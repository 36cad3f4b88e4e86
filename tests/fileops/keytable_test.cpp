// The key table control as the pickers query it: messages 1031 and 1032.
#include "platform/wndclass/wndclass.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstring>
#include <fstream>
#include <memory>
#include <utility>
#include <vector>

namespace {

class KeyTable : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    previous_ = std::make_unique<char[]>(4096);
    ASSERT_NE(::getcwd(previous_.get(), 4096), nullptr);
    ASSERT_EQ(::chdir(dir_.path().toLocal8Bit().constData()), 0);
  }
  void TearDown() override { ASSERT_EQ(::chdir(previous_.get()), 0); }

  // A table made and loaded as a picker's template makes it.
  static std::unique_ptr<QWidget> Table(const char* style, const char* more = "tabstop") {
    ControlSpec spec;
    spec.id = 101;
    spec.windowClass = "pvCBTable";
    spec.styles = {style, more};
    const WindowFactory factory = FindWindowClass(spec.windowClass);
    EXPECT_TRUE(factory) << "pvCBTable is not registered";
    std::unique_ptr<QWidget> table(factory(spec, nullptr));
    ViewAttributes view;
    view.attributes = "@TBL(pgpkeys.tab)@DLM(   )@DISPLAY(2,4,5,6)@INIT(3)@3D4(1,1,0,0)";
    dynamic_cast<ControlWindow&>(*table).SetViewAttributes(view);
    return table;
  }
  static long Send(QWidget& table, unsigned message, long wParam, void* lParam) {
    return dynamic_cast<ControlWindow&>(table).Message(message, wParam, lParam);
  }

 private:
  QTemporaryDir dir_;
  std::unique_ptr<char[]> previous_;
};

TEST_F(KeyTable, WithoutListingNothingIsSelectedAndNothingCopied) {
  auto table = Table("dropdownlist");
  char buffer[256] = "untouched";
  EXPECT_EQ(Send(*table, CB_GETCURSEL, 0, nullptr), -1);
  EXPECT_EQ(Send(*table, CB_GETLBTEXT, -1, buffer), -1);
  EXPECT_STREQ(buffer, "untouched");
}

TEST_F(KeyTable, CopiesTheRowTextOfAnIndex) {
  std::ofstream("pgpkeys.tab", std::ios::binary)
      << "a b\r\nc d\r\ne f\r\npub 1024/1A2B3C4D x Alice <a@example.org>\r\n";
  auto table = Table("dropdown");
  char buffer[256] = "untouched";
  EXPECT_EQ(Send(*table, CB_GETCOUNT, 0, nullptr), 4);
  EXPECT_EQ(Send(*table, CB_GETCURSEL, 0, nullptr), 3);
  EXPECT_EQ(Send(*table, CB_GETLBTEXT, 3, buffer), 35);
  EXPECT_STREQ(buffer, "1024/1A2B3C4D Alice <a@example.org>");
  std::strcpy(buffer, "untouched");
  EXPECT_EQ(Send(*table, CB_GETLBTEXT, 4, buffer), -1);
  EXPECT_STREQ(buffer, "untouched");
}

TEST_F(KeyTable, RowLongerThanTheBufferIsCutToIt) {
  std::ofstream("pgpkeys.tab", std::ios::binary) << "a 1/" << std::string(400, 'k') << "\r\n";
  auto table = Table("dropdownlist");
  char buffer[300];
  std::memset(buffer, 'z', sizeof buffer);
  EXPECT_EQ(Send(*table, CB_GETLBTEXT, 0, buffer), 255);
  EXPECT_EQ(std::strlen(buffer), 255u);
  EXPECT_EQ(buffer[256], 'z');
}

// pgp -kv's listing: header lines, Alice with a second user ID, a revoked,
// a disabled and an expired key, the count line.
const char* const kListing =
    "\nKey ring: 'x'\nType bits/keyID    Date       User ID\n"
    "pub  2048/1A2B3C4D 2024/01/01 Alice Liddell <alice@example.org>\n"
    "                              Alice at work <alice@work.example>\n"
    "pub  1024/0BADBEEF 2023/05/05 *** KEY REVOKED ***\n"
    "                              Carol <carol@example.org>\n"
    "pub@ 1024/DD11EE22 2023/06/06 Dave <dave@example.org>\n"
    "pub  3072/EE33FF44 2022/07/07 *** KEY EXPIRED ***\n"
    "                              Erin <erin@example.org>\n"
    "4 matching keys found.\n";

std::vector<std::pair<std::string, bool>> Shown(QWidget& widget) {
  auto& table = static_cast<QComboBox&>(widget);
  std::vector<std::pair<std::string, bool>> shown;
  for (int i = 0; i < table.count(); ++i)
    shown.emplace_back(table.itemText(i).toStdString(),
                       (table.model()->flags(table.model()->index(i, 0)) & Qt::ItemIsEnabled) != 0);
  return shown;
}

TEST_F(KeyTable, ShowsEveryUserIdAndOffersUnusableKeysOnlyOutsideTheRecipientPickers) {
  std::ofstream("pgpkeys.tab", std::ios::binary) << kListing;
  for (bool recipients : {true, false}) {
    SCOPED_TRACE(recipients);
    auto table = Table("dropdownlist", recipients ? "recipients" : "tabstop");
    EXPECT_EQ(Shown(*table),
              (std::vector<std::pair<std::string, bool>>{
                  {"2048/1A2B3C4D Alice Liddell <alice@example.org>", true},
                  {"2048/1A2B3C4D Alice at work <alice@work.example>", true},
                  {"1024/0BADBEEF Carol <carol@example.org> (revoked)", !recipients},
                  {"1024/DD11EE22 Dave <dave@example.org> (disabled)", !recipients},
                  {"3072/EE33FF44 Erin <erin@example.org> (expired)", !recipients}}));
    // The rows stay as loaded: eleven, with their row texts.
    EXPECT_EQ(Send(*table, CB_GETCOUNT, 0, nullptr), 11);
    char buffer[256];
    EXPECT_EQ(Send(*table, CB_GETLBTEXT, 4, buffer), 23);
    EXPECT_STREQ(buffer, "at <alice@work.example>");
    // A further user ID leads to its key's line; a header row to none.
    EXPECT_EQ(Send(*table, CB_GETITEMDATA, 4, nullptr), 3);
    EXPECT_EQ(Send(*table, CB_GETITEMDATA, 6, nullptr), 5);
    EXPECT_EQ(Send(*table, CB_GETITEMDATA, 1, nullptr), -1);
    EXPECT_EQ(Send(*table, CB_GETITEMDATA, -1, nullptr), -1);
    // The loaded selection, the first row beginning with "3", is the
    // expired key's line, whose user ID has an entry of its own: none.
    EXPECT_EQ(Send(*table, CB_GETCURSEL, 0, nullptr), -1);
    EXPECT_EQ(Send(*table, CB_SETCURSEL, 4, nullptr), 4);
    EXPECT_EQ(Send(*table, CB_SETCURSEL, 6, nullptr), recipients ? -1 : 6);
    EXPECT_EQ(Send(*table, CB_SETCURSEL, 10, nullptr), -1);  // the count line
    EXPECT_EQ(Send(*table, CB_GETCURSEL, 0, nullptr), -1);
  }
}

// "@INIT(3)" selects the fourth row; here it is the revoked key's line,
// which a recipient picker does not offer: nothing is selected.
TEST_F(KeyTable, LoadedSelectionThatIsNotOfferedSelectsNothing) {
  std::ofstream("pgpkeys.tab", std::ios::binary)
      << "\nKey ring: 'x'\nType bits/keyID    Date       User ID\n"
         "pub  1024/0BADBEEF 2023/05/05 *** KEY REVOKED ***\n"
         "                              Carol <carol@example.org>\n"
         "pub  2048/1A2B3C4D 2024/01/01 Alice\n";
  auto list = Table("dropdownlist", "recipients");
  EXPECT_EQ(Send(*list, CB_GETCURSEL, 0, nullptr), -1);
  auto entry = Table("dropdown", "recipients");
  EXPECT_EQ(Send(*entry, CB_GETCURSEL, 0, nullptr), -1);
  EXPECT_EQ(static_cast<QComboBox&>(*entry).currentText().toStdString(), "");
}

// Both styles have an entry the user types into, which shows the chosen
// entry; text that no entry holds chooses nothing.
TEST_F(KeyTable, EveryStyleHasAnEntryThatShowsTheChosenEntry) {
  std::ofstream("pgpkeys.tab", std::ios::binary) << kListing;
  for (const char* style : {"dropdown", "dropdownlist"}) {
    SCOPED_TRACE(style);
    auto entry = Table(style);
    auto* field = entry->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(entry->focusProxy(), field);
    Send(*entry, CB_SETCURSEL, 4, nullptr);
    EXPECT_EQ(field->text().toStdString(), "2048/1A2B3C4D Alice at work <alice@work.example>");
    char text[256] = "";
    EXPECT_EQ(Send(*entry, WM_GETTEXT, sizeof text, text), 48);
    EXPECT_STREQ(text, "2048/1A2B3C4D Alice at work <alice@work.example>");
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(Send(*entry, CB_GETCURSEL, 0, nullptr),
              6);  // Carol's, offered outside the recipients
    field->clear();
    QTest::keyClicks(field, "zzz");
    EXPECT_EQ(Send(*entry, CB_GETCURSEL, 0, nullptr), -1);
  }
}

// Typing narrows the list under the entry to the entries whose key ID or
// user ID holds the text, in either case, and chooses the first of them
// that can be chosen; the key's size is no part of what is looked in.
struct NarrowCase {
  const char* name;
  const char* typed;
  bool recipients;
  std::vector<std::string> shown;
  long chosenRow;
};

void PrintTo(const NarrowCase& c, std::ostream* out) { *out << c.name; }

class Narrowing : public KeyTable, public testing::WithParamInterface<NarrowCase> {};

// The entries the narrowed list shows, with the one highlighted marked "*".
std::vector<std::string> NarrowedList() {
  std::vector<std::string> shown;
  auto* popup = qobject_cast<QAbstractItemView*>(QApplication::activePopupWidget());
  if (!popup || !popup->isVisible()) return shown;
  for (int row = 0; row < popup->model()->rowCount(); ++row) {
    const QModelIndex index = popup->model()->index(row, 0);
    shown.push_back((popup->currentIndex() == index ? "*" : "") +
                    index.data().toString().toStdString());
  }
  return shown;
}

TEST_P(Narrowing, ShowsTheEntriesHoldingTheTextAndChoosesTheFirst) {
  const NarrowCase& c = GetParam();
  std::ofstream("pgpkeys.tab", std::ios::binary) << kListing;
  auto table = Table("dropdown", c.recipients ? "recipients" : "tabstop");
  table->show();
  auto* field = table->findChild<QLineEdit*>();
  QTest::keyClicks(field, c.typed);
  EXPECT_EQ(NarrowedList(), c.shown);
  EXPECT_EQ(field->text().toStdString(), c.typed);
  EXPECT_EQ(Send(*table, CB_GETCURSEL, 0, nullptr), c.chosenRow);
  // Cleared, the list shows every entry again and nothing is chosen.
  while (!field->text().isEmpty()) QTest::keyClick(field, Qt::Key_Backspace);
  EXPECT_EQ(NarrowedList().size(), 5u);
  EXPECT_EQ(Send(*table, CB_GETCURSEL, 0, nullptr), -1);
}

// Down in the narrowed list chooses the next entry that holds the text,
// the typed text staying; Return then picks it.
TEST_F(KeyTable, DownInTheNarrowedListChoosesTheNext) {
  std::ofstream("pgpkeys.tab", std::ios::binary) << kListing;
  auto table = Table("dropdown");
  table->show();
  auto* field = table->findChild<QLineEdit*>();
  QTest::keyClicks(field, "example.org");
  ASSERT_NE(QApplication::activePopupWidget(), nullptr);
  QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Down);
  EXPECT_EQ(Send(*table, CB_GETCURSEL, 0, nullptr), 6);  // Carol's, after Alice's
  EXPECT_EQ(field->text().toStdString(), "example.org");
  QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Return);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_EQ(Send(*table, CB_GETCURSEL, 0, nullptr), 6);
  EXPECT_EQ(field->text().toStdString(), "1024/0BADBEEF Carol <carol@example.org> (revoked)");
}

INSTANTIATE_TEST_SUITE_P(
    KeyTable, Narrowing,
    testing::Values(NarrowCase{"NameInEitherCase",
                               "aLiCe",
                               true,
                               {"*2048/1A2B3C4D Alice Liddell <alice@example.org>",
                                "2048/1A2B3C4D Alice at work <alice@work.example>"},
                               3},
                    NarrowCase{"EMailAddressOfAFurtherUserId",
                               "WORK.EX",
                               true,
                               {"*2048/1A2B3C4D Alice at work <alice@work.example>"},
                               4},
                    NarrowCase{"KeyIdWithAndWithout0x",
                               "0xee22",
                               true,
                               {"1024/DD11EE22 Dave <dave@example.org> (disabled)"},
                               -1},
                    NarrowCase{"KeyIdOutsideTheRecipientPickers",
                               "dd11ee",
                               false,
                               {"*1024/DD11EE22 Dave <dave@example.org> (disabled)"},
                               7},
                    NarrowCase{"KeysThatCannotBeChosenAreShownNotChosen",
                               "example.org",
                               true,
                               {"*2048/1A2B3C4D Alice Liddell <alice@example.org>",
                                "1024/0BADBEEF Carol <carol@example.org> (revoked)",
                                "1024/DD11EE22 Dave <dave@example.org> (disabled)",
                                "3072/EE33FF44 Erin <erin@example.org> (expired)"},
                               3},
                    NarrowCase{"TheKeySizeIsNotLookedIn", "2048", true, {}, -1},
                    NarrowCase{"NothingHoldsIt", "mallory", true, {}, -1}),
    [](const testing::TestParamInfo<NarrowCase>& row) { return std::string(row.param.name); });

}  // namespace
