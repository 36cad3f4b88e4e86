// The main window: its views, menu and status line, the outside programs,
// the Launch button and Exit.
#include "viewtest.h"

#include "app/toptoolb.h"
#include "app/velk30.h"
#include "platform/dos/dos.h"
#include "runner/myfuncs.h"
#include "settings/settings.h"

#include <QApplication>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>

#include <filesystem>

namespace {

// This string is both handed to the window and compared with its caption, so a change here moves
// both sides of that check together.
constexpr const char* kAppName = "Tavrin(tm) 3.1 - Windows Front End for PGP(tm)";

// Gives each test a freshly created and shown main window on top of the scratch directory and
// recorded message boxes of ViewTest. Tests press toolbar buttons through a docked view's Command
// and pick menu items through the window's own Command, then look at the recorded messages, the
// status line or the disk.
class ShellTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    // This has to come before Create: the docked views need window classes from these libraries
    // and are left out when the classes are missing.
    ASSERT_TRUE(LoadControlLibraries());
    // No desktop programs and no help viewer can be found.
    previousPath_ = qgetenv("PATH");
    // PATH now names a directory that was never created inside the scratch directory, so a lookup
    // by bare program name finds nothing on any machine. Programs given by absolute path can still
    // run.
    qputenv("PATH", Path("nothing-here").c_str());
    window_ = std::make_unique<TMainWindow>(nullptr, kAppName);
    ASSERT_TRUE(window_->Create());
    window_->Show(SW_SHOWNORMAL);
  }
  void TearDown() override {
    // The environment belongs to the whole process, so the old value must go back before another
    // test runs.
    qputenv("PATH", previousPath_);
    // The window object goes first because ViewTest::TearDown deletes the top-level widgets that
    // are still there.
    window_.reset();
    ViewTest::TearDown();
  }

  // Finds a docked view by the resource number of its dialog. An HWND here is the widget pointer
  // itself, so each direct child can be asked for its view; children that are no PVDialog are
  // skipped. The result is null when no view matches, and most callers use it unchecked.
  PVDialog* Docked(int resource) const {
    for (QWidget* child :
         window_->Widget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      PVDialog* view = PVDialogOf(VWGETVIEW(reinterpret_cast<HWND>(child)));
      if (view && view->ResourceId() == resource) return view;
    }
    return nullptr;
  }

  std::unique_ptr<TMainWindow> window_;
  QByteArray previousPath_;
};

TEST_F(ShellTest, MainWindowHasItsCaptionSizeMenuAndThreeViews) {
  QWidget* main = window_->Widget();
  EXPECT_EQ(main->windowTitle(), QString::fromLatin1(kAppName));
  EXPECT_EQ(main->size(), QSize(625, 350));
  EXPECT_EQ(hWmyhndl, window_->HWindow) << "recorded by the top toolbar";
  auto* bar = main->findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  QStringList menus;
  for (QAction* action : bar->actions()) menus << action->text();
  EXPECT_EQ(menus, (QStringList{"&Editors", "&Help"}));
  QStringList items;
  for (QAction* action : bar->actions().front()->menu()->actions())
    items << (action->isSeparator() ? QStringLiteral("-") : action->text());
  EXPECT_EQ(items, (QStringList{"MS-Write...", "Notepad...", "-", "Exit Tavrin\tAlt+F4"}));

  PVDialog* top = Docked(100);
  PVDialog* status = Docked(200);
  PVDialog* left = Docked(2400);
  ASSERT_TRUE(top && status && left);
  // The views share what the menu bar leaves: the full window rectangle with its top edge moved
  // down by the height of the bar.
  const QRect client = main->rect().adjusted(0, bar->height(), 0, 0);
  EXPECT_EQ(top->Widget()->geometry().top(), client.top());
  EXPECT_EQ(top->Widget()->width(), main->width());
  EXPECT_EQ(status->Widget()->geometry().bottom(), main->rect().bottom());
  // QRect::bottom() is the last row inside the rectangle, so the view directly below starts at
  // that row plus one.
  EXPECT_EQ(left->Widget()->geometry().top(), top->Widget()->geometry().bottom() + 1);
  EXPECT_EQ(left->Widget()->geometry().left(), 0);
  // The twelve buttons of the top toolbar fit the window.
  for (int id : {127, 126, 134, 138, 130, 133, 110, 106, 107, 120, 122, 132}) {
    QWidget* button = FindControl(top->HWindow, id);
    ASSERT_NE(button, nullptr) << id;
    EXPECT_LE(button->geometry().right(), main->width()) << id;
  }
}

TEST_F(ShellTest, ResizingLaysTheViewsOutAgain) {
  // The window is already visible, so Qt delivers the resize event before resize returns and no
  // event loop is needed. With a height of 500 the last row is 499, where the status line must
  // end.
  window_->Widget()->resize(800, 500);
  EXPECT_EQ(Docked(100)->Widget()->width(), 800);
  EXPECT_EQ(Docked(200)->Widget()->geometry().bottom(), 499);
}

TEST_F(ShellTest, HighlightedMenuItemsShowTheirHelpInTheStatusLine) {
  // The trailing space in the last text is part of what is compared.
  const std::pair<int, const char*> texts[] = {{1001, "Run MS-Write Editor"},
                                               {1002, "Run the Notepad Editor"},
                                               {1003, "Exit Tavrin(tm) Windows Shell"},
                                               {1004, "Run Hypertext Help for Tavrin(tm)"},
                                               {1005, "Run Hypertext Help for PGP"},
                                               {1007, "About Tavrin(tm)"},
                                               {1401, "Editors and Exit "}};
  for (const auto& [item, text] : texts) {
    window_->Dispatch(WM_MENUSELECT, item, 0);
    EXPECT_EQ(VWGETSTATUSTEXT(window_->HWindow), text);
  }
  // In the 16-bit form of this message the low word of the last argument holds the flags, and
  // 0xFFFF without a menu handle means that the menu was closed.
  window_->Dispatch(WM_MENUSELECT, 0, 0xFFFF);
  EXPECT_EQ(VWGETSTATUSTEXT(window_->HWindow), "") << "a closed menu clears the line";
  PVDialog* status = Docked(200);
  for (int id : {102, 103, 104}) EXPECT_EQ(TextOf(*status, id), "");
}

TEST_F(ShellTest, RefusedCommandSaysSoInTheStatusLine) {
  win::SetJobRunning(true);
  Docked(100)->Command(130);
  window_->Command(1003);
  // Cleared before the checks, so that the window is also torn down with no job marked as running.
  win::SetJobRunning(false);
  EXPECT_EQ(VWGETSTATUSTEXT(window_->HWindow),
            "PGP is running in its window. Finish that job first.");
  EXPECT_TRUE(window_->Widget()) << "Exit was refused";
  // The refusal goes to the status line alone; no message box may appear.
  EXPECT_TRUE(messages.empty());
}

// One outside program with the two ways to start it and the message expected when it cannot start.
struct OutsideProgram {
  const char* name;
  int command;  // menu command, 0 for none
  int button;   // toolbar button
  const char* caption;
  const char* text;
};

class OutsideProgramTest : public ShellTest, public testing::WithParamInterface<OutsideProgram> {};

TEST_P(OutsideProgramTest, ProgramThatCannotStartIsReportedToItsOwner) {
  PVDialog* top = Docked(100);
  window_->Command(GetParam().command);
  top->Command(GetParam().button, BN_DOUBLECLICKED);  // the click guard: nothing
  top->Command(GetParam().button);
  // Three commands were sent but only two may report, since the double click is ignored. The check
  // is fatal because the lines below index both messages.
  ASSERT_EQ(messages.size(), 2u);
  for (const win::MessageBoxCall& call : messages) {
    EXPECT_EQ(call.text, GetParam().text);
    EXPECT_EQ(call.caption, GetParam().caption);
    EXPECT_EQ(call.type, MB_OK);
  }
  EXPECT_EQ(messages[0].owner, window_->HWindow) << "menu: the main window";
  EXPECT_EQ(messages[1].owner, top->HWindow) << "button: the toolbar";
}

// The name field becomes the suffix of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Programs, OutsideProgramTest,
    testing::Values(
        OutsideProgram{"Write", 1001, 127, "WRITE.EXE",
                       "Unable to execute application\n\nNo word processor "
                       "is installed. Debian's packages libreoffice-writer "
                       "and abiword each provide one."},
        OutsideProgram{"TavrinHelp", 1004, 106, "WINHELP.EXE", "Unable to execute application"},
        OutsideProgram{"PGPHelp", 1005, 107, "WINHELP.EXE", "Unable to execute application"}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- Launch ------------------------------------------------------------------------------

TEST_F(ShellTest, LaunchStartsTheProgramInItsDirectoryAndComesBack) {
  std::filesystem::create_directories(Path("tools"));
  const std::string home = dos::getcurdir();
  LaunchPath = Path("tools");
  // The absolute path gets round the emptied PATH. The file name is relative, so the place where
  // it appears shows which directory the program ran in: tools, not the scratch directory.
  LaunchProg = "/usr/bin/touch launched.txt";
  Docked(100)->Command(110);
  EXPECT_EQ(dos::getcurdir(), home);
  EXPECT_TRUE(messages.empty());
  // touch runs on its own; its end is awaited before its file is looked for.
  while (!std::filesystem::exists(Path("tools/launched.txt"))) DispatchWaitingMessages();
}

struct LaunchPathCase {
  const char* name;
  std::string path;
  // Differs from path only where the press rewrites the setting, as when "c:\tools" becomes
  // "C:\tools".
  std::string stored;  // LaunchPath after the press
};

class LaunchButtonTest : public ShellTest, public testing::WithParamInterface<LaunchPathCase> {};

TEST_P(LaunchButtonTest, UnstartableProgramIsNotConfiguredAndTheDirectoryIsRestored) {
  const std::string home = dos::getcurdir();
  LaunchPath = GetParam().path;
  // The same value ViewTest::SetUp uses for no Launch program.
  LaunchProg = "NONE";
  PVDialog* top = Docked(100);
  top->Command(110, BN_DOUBLECLICKED);
  EXPECT_TRUE(messages.empty()) << "the click guard";
  top->Command(110);
  EXPECT_EQ(LaunchPath, GetParam().stored);
  // Must hold whether or not the directory could be entered: "/" exists, while "tools" was not
  // created in this test's new scratch directory.
  EXPECT_EQ(dos::getcurdir(), home);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text,
            "Unable to Execute Application.  Choose the program to launch in Preferences: "
            "Configure Launch Button on Main Toolbar, Configure.");
  EXPECT_EQ(messages[0].caption, "Not Configured Error");
  EXPECT_EQ(messages[0].type, MB_OK | MB_ICONINFORMATION);
  EXPECT_EQ(messages[0].owner, top->HWindow);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, LaunchButtonTest,
    testing::Values(LaunchPathCase{"DefaultNone", "NONE", "NONE"},
                    LaunchPathCase{"DriveLetterUpperCased", "c:\\tools", "C:\\tools"},
                    LaunchPathCase{"PlainDirectoryLeftAsTyped", "tools", "tools"},
                    LaunchPathCase{"ExistingDirectory", "/", "/"}, LaunchPathCase{"Empty", "", ""}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- Exit ---------------------------------------------------------------------------------

TEST_F(ShellTest, ExitButtonDeletesTheBatchFilesAndTheMainWindow) {
  WriteFile(Path(kBatchFile), "x");
  WriteFile(Path(kUpdateFile), "x");
  // A QPointer turns null when its widget is destroyed, so it can be checked safely after Exit.
  QPointer<QWidget> main = window_->Widget();
  Docked(100)->Command(132, BN_DOUBLECLICKED);
  EXPECT_TRUE(std::filesystem::exists(Path(kBatchFile))) << "the click guard";
  Docked(100)->Command(132);
  // The window is removed by a deferred delete, which would stay queued here because no event loop
  // is running.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(std::filesystem::exists(Path(kBatchFile)));
  EXPECT_FALSE(std::filesystem::exists(Path(kUpdateFile)));
  EXPECT_TRUE(main.isNull());
}

// Takes the menu route to Exit, where the test above uses the button. The two files are treated
// differently: a nonzero DebugStatus spares kBatchFile, but kUpdateFile is deleted all the same.
TEST_F(ShellTest, ExitWithDebugStatusKeepsTheJobBatchButNotTheRefresh) {
  WriteFile(Path(kBatchFile), "x");
  WriteFile(Path(kUpdateFile), "x");
  DebugStatus = 2;  // any value but 0 keeps the job's batch
  window_->Command(1003);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(std::filesystem::exists(Path(kBatchFile)));
  EXPECT_FALSE(std::filesystem::exists(Path(kUpdateFile)));
  // DebugStatus is a global that outlives the window, so it is put back by hand.
  DebugStatus = 0;
}

TEST_F(ShellTest, AboutBoxOpensFromTheMenuAndClosesWithOk) {
  std::string caption;
  // The timer must be set before the menu command, because that command does not return until the
  // box is closed. The lambda then runs inside the box's own event loop, and the captured caption
  // is still alive.
  QTimer::singleShot(0, [&] {
    QWidget* front = QApplication::activeModalWidget();
    ASSERT_NE(front, nullptr);
    caption = front->windowTitle().toStdString();
    PVDialog* about = PVDialogOf(VWGETVIEW(reinterpret_cast<HWND>(front)));
    EXPECT_EQ(TextOf(*about, 111), "Tavrin(tm) 3.1");
    EXPECT_EQ(TextOf(*about, IDOK), "&OK");
    about->Command(101);  // the icon: nothing
    // Ends the modal loop and lets the menu command below return.
    Click(*about, IDOK);
  });
  window_->Command(1007);
  // The caption is empty unless the lambda ran and found the box, so this also proves that the box
  // opened. The trailing space belongs to the caption.
  EXPECT_EQ(caption, "About Tavrin(tm) 3.1 ");
}

}  // namespace
