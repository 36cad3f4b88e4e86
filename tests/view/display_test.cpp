// On a real X display (Xvfb): the main window as the window system shows it,
// and screenshots of it, of Preferences and of the about box, kept in
// artifacts/ of the build's test folder for a person to look at.
#include "viewtest.h"

#include "app/about.h"
#include "app/velk30.h"
#include "settings/prefs3.h"
#include "settings/settings.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>

namespace {

constexpr const char* kAppName = "Tavrin(tm) 3.1 - Windows Front End for PGP(tm)";

// Not blank: a window never painted, or painted over, is one flat colour;
// text on it (even a terminal's, in two colours) is not.
bool ShowsSomething(const QImage& picture) {
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      if (picture.pixel(x, y) != picture.pixel(0, 0)) return true;
  return false;
}

// Saves what the display shows of `window`, after checking the picture: as
// large as the window, with its caption, and not blank.
void Screenshot(QWidget* window, const QString& name, const QString& caption) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  QApplication::processEvents();
  const QPixmap shot = window->screen()->grabWindow(window->winId());
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(shot.deviceIndependentSize().toSize(), window->size()) << name.toStdString();
  EXPECT_EQ(window->windowHandle()->title(), caption);
  EXPECT_TRUE(ShowsSomething(shot.toImage())) << name.toStdString() << " is blank";
  QDir().mkpath(QStringLiteral(ARTIFACTS_DIR));
  ASSERT_TRUE(shot.save(QStringLiteral(ARTIFACTS_DIR "/") + name + QStringLiteral(".png")));
}

class DisplayTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "needs an X display";
    ASSERT_TRUE(LoadControlLibraries());
  }
};

TEST_F(DisplayTest, MainWindowAsTheWindowSystemShowsIt) {
  TMainWindow window(nullptr, kAppName);
  ASSERT_TRUE(window.Create());
  window.Show(SW_SHOWNORMAL);
  QWidget* main = window.Widget();
  Screenshot(main, QStringLiteral("main-window"), QString::fromLatin1(kAppName));
  EXPECT_EQ(main->windowHandle()->geometry().size(), QSize(625, 350));
  EXPECT_EQ(main->windowHandle()->geometry().topLeft(), QPoint(0, 0));
  EXPECT_TRUE(main->findChild<QMenuBar*>()->isVisible());
  int views = 0;
  for (QWidget* child : main->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (VWGETVIEW(reinterpret_cast<HWND>(child)) != 0 && child->isVisible()) ++views;
  }
  EXPECT_EQ(views, 3);
}

TEST_F(DisplayTest, PreferencesAndAboutBoxScreenshots) {
  Armor = 1;
  KeepFile = 1;
  RunModal(new PVPrefs3Dlg(nullptr, 900), {[](PVDialog& d) {
             Screenshot(d.Widget(), QStringLiteral("preferences"),
                        QStringLiteral("Tavrin(tm) 3.1 - PGP Preferences"));
             Click(d, IDCANCEL);
           }});
  RunModal(new PVABOUTDlg(nullptr, 2600), {[](PVDialog& d) {
             Screenshot(d.Widget(), QStringLiteral("about"),
                        QStringLiteral("About Tavrin(tm) 3.1 "));
             Click(d, IDOK);
           }});
}

}  // namespace
