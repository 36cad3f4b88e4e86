// On a real X display (Xvfb): the main window as the window system shows it,
// and screenshots of it, of Preferences and of the about box, kept in
// artifacts/ of the build's test folder for a person to look at.
#include "viewtest.h"

#include "app/about.h"
#include "app/velk30.h"
#include "settings/prefs3.h"
#include "settings/settings.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QPixmap>
#include <QProcess>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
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

// Each text of each dialog window is shown whole at the desktop's font
// size: a label's text, wrapped where the label wraps, fits its height and
// width; a check box's or radio button's text fits beside its mark; the
// caption fits a title bar as wide as the window, in the bold sans-serif
// font of openbox's title bars beside its icon and three buttons.
TEST_F(DisplayTest, EveryTextOfEveryDialogIsShownWhole) {
  QFont titleFont(QStringLiteral("Sans"), 8, QFont::Bold);
  constexpr int kIconAndButtons = 4 * 18;
  const int dialogs[] = {300,  400,  500,  600,  700,  800,  900,  1000, 1100,
                         1200, 1300, 1400, 1500, 1600, 1700, 1800, 1900, 2000,
                         2100, 2200, 2300, 2600, 2700, 2800, 2900, 3000};
  for (int resource : dialogs) {
    PVDialog dialog(nullptr, resource);
    ASSERT_TRUE(dialog.Create()) << resource;
    QWidget* window = dialog.Widget();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window)) << resource;
    EXPECT_LE(QFontMetrics(titleFont).horizontalAdvance(window->windowTitle()) + kIconAndButtons,
              window->width())
        << resource << " caption \"" << window->windowTitle().toStdString() << "\"";
    for (QWidget* control : window->findChildren<QWidget*>()) {
      if (!control->isVisible()) continue;
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
      // Qt 6.4's cache of interfaces, keyed by address, can still hold one
      // of a widget of an earlier test, deleted, whose memory this control
      // now has (its object is then gone): that one is dropped for a new.
      if (accessible && accessible->object() != control) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(accessible));
        accessible = QAccessible::queryAccessibleInterface(control);
      }
      const QString text = accessible ? accessible->text(QAccessible::Name) : QString();
      if (text.trimmed().isEmpty()) continue;
      const std::string where = std::to_string(resource) + " \"" + text.toStdString() + "\"";
      if (auto* label = qobject_cast<QLabel*>(control)) {
        if (label->wordWrap()) {
          EXPECT_LE(label->heightForWidth(label->width()), label->height()) << where;
        }
        EXPECT_LE(label->minimumSizeHint().width(), label->width()) << where;
      } else if (qobject_cast<QCheckBox*>(control) || qobject_cast<QRadioButton*>(control)) {
        EXPECT_LE(control->sizeHint().width(), control->width()) << where;
      } else if (accessible->role() == QAccessible::StaticText) {
        // A pvText3D label: its text within its padding, wrapped at words.
        const QRect room = control->rect().adjusted(3, 0, -3, 0);
        const QRect needed = control->fontMetrics().boundingRect(
            QRect(room.topLeft(), QSize(room.width(), 10000)), Qt::TextWordWrap, text);
        EXPECT_LE(needed.height(), room.height()) << where;
        EXPECT_LE(needed.width(), room.width()) << where;
      }
    }
  }
}

// A message box with an empty caption has an empty title bar: the window
// system is given no name of its own for it (Qt's default is the program's
// name, "velk30"), as xprop reads it.
TEST_F(DisplayTest, MessageBoxWithAnEmptyCaptionHasAnEmptyTitle) {
  win::SetMessageBoxHook(nullptr);
  std::string name;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&name, &poll] {
    QWidget* box = QApplication::activeModalWidget();
    if (!box || !box->isVisible()) return;
    poll.stop();
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(box->winId()),
                 QStringLiteral("_NET_WM_NAME"), QStringLiteral("WM_NAME")});
    xprop.waitForFinished(10000);
    name = xprop.readAllStandardOutput().toStdString();
    box->close();
  });
  poll.start(50);
  MessageBox(nullptr, "Please wait while program encrypts.", "", MB_OK);
  ASSERT_FALSE(name.empty()) << "no message box shown";
  EXPECT_EQ(name.find("velk30"), std::string::npos) << name;
  EXPECT_EQ(name.find("view_display_tests"), std::string::npos) << name;
}

}  // namespace
