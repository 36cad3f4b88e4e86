// The key table control as the pickers query it: messages 1031 and 1032.
#include "platform/wndclass/wndclass.h"

#include <QComboBox>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstring>
#include <fstream>
#include <memory>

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
  static std::unique_ptr<QWidget> Table(const char* style) {
    ControlSpec spec;
    spec.id = 101;
    spec.windowClass = "pvCBTable";
    spec.styles = {style};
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

TEST_F(KeyTable, ListOrEditableDropDownAsTheStyleSays) {
  EXPECT_FALSE(static_cast<QComboBox*>(Table("dropdownlist").get())->isEditable());
  EXPECT_TRUE(static_cast<QComboBox*>(Table("dropdown").get())->isEditable());
}

}  // namespace
