// The view runtime's own combo box answers CB_GETLBTEXT into the program's
// row buffer without writing past it, as the key table does.
#include "platform/pvplus/runtime.h"
#include "platform/wndclass/wndclass.h"

#include <gtest/gtest.h>

#include <QComboBox>

#include <cstring>
#include <memory>

namespace {

TEST(BuiltinComboBox, RowLongerThanTheBufferIsCutToIt) {
  pvplus::RegisterBuiltinClasses();
  ControlSpec spec;
  spec.windowClass = "combobox";
  std::unique_ptr<QWidget> widget(FindWindowClass("combobox")(spec, nullptr));
  auto* combo = dynamic_cast<QComboBox*>(widget.get());
  ASSERT_NE(combo, nullptr);
  combo->addItem(QString(400, 'k'));
  combo->addItem(QStringLiteral("short"));
  auto* control = dynamic_cast<ControlWindow*>(widget.get());

  char buffer[kListRowLength + 1 + 64];
  std::memset(buffer, 'z', sizeof buffer);
  EXPECT_EQ(control->Message(CB_GETLBTEXT, 0, buffer), kListRowLength);
  EXPECT_EQ(std::strlen(buffer), static_cast<std::size_t>(kListRowLength));
  EXPECT_EQ(buffer[kListRowLength + 1], 'z');
  EXPECT_EQ(control->Message(CB_GETLBTEXT, 1, buffer), 5);
  EXPECT_STREQ(buffer, "short");
  EXPECT_EQ(control->Message(CB_GETLBTEXT, 2, buffer), -1);
  EXPECT_EQ(control->Message(CB_GETLBTEXT, 0, nullptr), -1);
}

// A control's text carries any bytes: UTF-8 shows as its letters, and a
// byte that is no part of UTF-8 comes back as it went in.
TEST(ControlText, CarriesAnyBytes) {
  const struct {
    const char* name;
    std::string bytes;
    QString shown;  // empty: not checked
  } cases[] = {
      {"utf8", "n\u00f6te \u20ac \U0001F600.txt",
       QStringLiteral("n\u00f6te \u20ac \U0001F600.txt")},
      {"latin1", "n\xf6te", QString()},
      {"overlong_slash",
       "a\xc0\xaf"
       "b",
       QString()},
      {"encoded_surrogate", "\xed\xa0\x80", QString()},
      {"cut_sequence", "\xe2\x82", QString()},
      {"beyond_unicode", "\xf4\x90\x80\x80", QString()},
      {"lone_continuation", "\x80\xbf", QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString text = TextOfBytes(c.bytes);
    if (!c.shown.isEmpty()) {
      EXPECT_EQ(text, c.shown);
    }
    EXPECT_EQ(BytesOfText(text).toStdString(), c.bytes);
  }
}

}  // namespace
