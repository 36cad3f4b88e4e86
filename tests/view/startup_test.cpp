// Start-up without the control libraries: each failed load is reported, the
// views that need their classes are reported and left out, and the program
// still starts and ends normally.
#include "viewtest.h"

#include "app/velk30.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace {

class StartupTest : public ViewTest {};

TEST_F(StartupTest, MissingControlLibrariesAreReportedAndTheProgramStillStarts) {
  if (FindWindowClass("BorBtn")) GTEST_SKIP() << "an earlier test in this process loaded them";
  // Beside this test program there is no libbwcc.so and no libwinctl.so.
  WriteFile(Path("pgpkeys.tab"), "");
  answer = IDYES;
  QString caption;
  QTimer::singleShot(0, [&] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window->objectName() != QLatin1String("MainWindow")) continue;
      caption = window->windowTitle();
      window->close();
    }
  });
  const int status = WinMain(1, 0, "", SW_SHOWNORMAL);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(caption, QString::fromLatin1(kAppName));
  ASSERT_EQ(messages.size(), 5u);
  EXPECT_EQ(messages[0].text, "Unable to load Borland Controls");
  EXPECT_EQ(messages[1].text, "Unable to load WinControl Library");
  for (int i : {0, 1}) {
    EXPECT_EQ(messages[i].caption, "System Error");
    EXPECT_EQ(messages[i].type, MB_OK | MB_ICONSTOP);
  }
  // The top toolbar, the status line and the left toolbar cannot be shown.
  for (int i : {2, 3, 4}) {
    EXPECT_EQ(messages[i].text, "Error received: error code = -5\nOK to proceed ?");
    EXPECT_EQ(messages[i].caption, kAppName);
  }
}

}  // namespace
