// The view runtime: templates, end values, the click guard, views that
// cannot be shown, the refusal while a job runs, and the text editor.
#include "viewtest.h"

#include "platform/pvplus/runtime.h"

#include "app/about.h"
#include "settings/launch.h"
#include "settings/pgp26ui3.h"
#include "settings/prefs3.h"
#include "settings/settings.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWidget>

#include <sys/stat.h>

namespace {

class RuntimeTest : public ViewTest {
 protected:
  // The base set-up comes first, then the control classes are loaded. A fatal failure in SetUp
  // makes gtest skip the test body, so a missing library shows as one clear failure here and not
  // as a row of views that cannot be made.
  void SetUp() override {
    ViewTest::SetUp();
    ASSERT_TRUE(LoadControlLibraries());
  }
};

// Every view of the program's resources.
const int kViews[] = {100, 200, 900, 1000, 2400, 2600, 2900};

// The parameter is a view's resource number, so each TEST_P of this fixture runs once for every
// entry of kViews.
class EveryViewTest : public RuntimeTest, public testing::WithParamInterface<int> {};

// Every control can be found by its ID through the accessibility
// description and has a name a screen reader can say.
TEST_P(EveryViewTest, EveryControlIsMadeAndNamedForScreenReaders) {
  // The template is read here on its own, apart from the view made below, so the finished widgets
  // are compared with the resource itself.
  const std::optional<DialogTemplate> dialog = LoadDialogTemplate(GetParam());
  ASSERT_TRUE(dialog);
  PVDialog view(nullptr, GetParam());
  ASSERT_TRUE(view.Create()) << "a window class is missing";
  for (const ControlTemplate& control : dialog->controls) {
    // The ID -1 marks controls that are not addressed singly, so looking one up by it would prove
    // nothing.
    if (control.spec.id == -1) continue;
    QWidget* widget = FindControl(view.HWindow, control.spec.id);
    ASSERT_NE(widget, nullptr) << control.spec.id;
    EXPECT_EQ(widget->accessibleDescription(), QStringLiteral("control %1").arg(control.spec.id));
    // A name is demanded where the template gives the control a text of its own or a label. A
    // control with neither is let through without a name, but its description has been checked all
    // the same.
    const bool says = !control.spec.text.empty() || control.label != 0;
    if (says) {
      EXPECT_FALSE(widget->accessibleName().isEmpty()) << "control " << control.spec.id;
    }
  }
}

// Controls lie inside their view, and none that takes input hides another.
TEST_P(EveryViewTest, InputControlsLieInsideAndApart) {
  PVDialog view(nullptr, GetParam());
  ASSERT_TRUE(view.Create());
  const QRect bounds = view.Widget()->rect();
  std::vector<QWidget*> inputs;
  for (QWidget* widget : view.Widget()->findChildren<QWidget*>()) {
    // findChildren goes down through all levels and so also returns the inner parts of compound
    // widgets. Those have neither a control ID nor a description, and their geometry is relative
    // to their own parent, so comparing it with the view's bounds would be meaningless.
    if (ControlId(widget) == -1 && widget->accessibleDescription().isEmpty()) continue;
    // View 200 is left out of the bounds check alone; its input controls still take part in the
    // overlap check below.
    if (GetParam() != 200) {
      EXPECT_TRUE(bounds.contains(widget->geometry())) << ControlId(widget);
    }
    if (widget->focusPolicy() != Qt::NoFocus) inputs.push_back(widget);
  }
  // Both loops run over the whole list, so an overlapping pair is reported twice, once from each
  // side. Rectangles that merely touch do not intersect: pixels 0 to 9 and 10 to 19 are apart.
  for (QWidget* a : inputs)
    for (QWidget* b : inputs)
      if (a != b) {
        EXPECT_FALSE(a->geometry().intersects(b->geometry()))
            << ControlId(a) << " overlaps " << ControlId(b);
      }
}

INSTANTIATE_TEST_SUITE_P(Views, EveryViewTest, testing::ValuesIn(kViews));

TEST_F(RuntimeTest, TemplateSizesBecomePixelsThroughTheFont) {
  PVDialog prefs(nullptr, 900);
  ASSERT_TRUE(prefs.Create());
  // The expected pixels are worked out from the font's units and not written down as numbers,
  // because they depend on the font the machine supplies.
  const DialogUnits units = DialogUnitsOf({"Helv", 8});
  const QSize size = prefs.Widget()->size();
  EXPECT_EQ(size.height(), units.Y(162));
  // Widened as a whole, up to a third, so that every text fits.
  EXPECT_GE(size.width(), units.X(298));
  // The extra 1 leaves room for rounding. If X(298) were 450 pixels, the width could reach 450 * 4
  // / 3 + 1 = 601.
  EXPECT_LE(size.width(), units.X(298) * 4 / 3 + 1);
  const QRect update = FindControl(prefs.HWindow, 126)->geometry();
  EXPECT_EQ(update.top(), units.Y(140));
  // Horizontal positions grow with the widened view, so the left edge is tested as a share of the
  // actual width and not through units.X. At a width of 596 pixels, 109 / 298 * 596 gives 218, and
  // 1.5 pixels either way are allowed. Writing 109.0 keeps the division from being cut to zero.
  EXPECT_NEAR(update.left(), 109.0 / 298 * size.width(), 1.5);
  for (int id : {102, 135, 136, 137, 106, 107, 108, 109, 110, 111, 112}) {
    QWidget* box = FindControl(prefs.HWindow, id);
    // The size hint is the width the running style asks for to draw box and text in full, so
    // anything narrower would cut the caption.
    EXPECT_GE(box->width(), box->sizeHint().width()) << "text of " << id << " is cut";
  }
  EXPECT_EQ(prefs.Widget()->windowTitle(), QStringLiteral("Tavrin(tm) 3.1 - PGP Preferences"));
}

// ---- OK and Cancel ------------------------------------------------------------------

struct StandardButtonCase {
  const char* name;
  int resource;
  int id;
  const char* shown;       // the button's text, "&" marking the mnemonic
  const char* spokenName;  // what a screen reader says
};

// Placeholders show the standard face; real captions are kept.
const StandardButtonCase kStandardButtons[] = {
    {"SignedOkPlaceholder", 400, IDOK, "&OK", "OK"},
    {"SignedCancelPlaceholder", 400, IDCANCEL, "&Cancel", "Cancel"},
    {"ChooserCancelPlaceholder", 300, IDCANCEL, "&Cancel", "Cancel"},
    {"PickerOkPlaceholder", 2800, IDOK, "&OK", "OK"},
    {"AboutOkHoldsBrowse", 2600, IDOK, "&OK", "OK"},
    {"PreferencesOkKept", 900, IDOK, "OK", "OK"},
    {"PreferencesCancelKept", 900, IDCANCEL, "Cancel", "Cancel"},
};

// One row stands for one button of one view; the view is made but not shown, since text, icon and
// accessible name are set without that.
class StandardButtonTest : public RuntimeTest,
                           public testing::WithParamInterface<StandardButtonCase> {};

TEST_P(StandardButtonTest, ShowsAndSaysOkAndCancel) {
  PVDialog view(nullptr, GetParam().resource);
  ASSERT_TRUE(view.Create());
  auto* button = dynamic_cast<QAbstractButton*>(FindControl(view.HWindow, GetParam().id));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), QString::fromLatin1(GetParam().shown));
  EXPECT_EQ(button->accessibleName(), QString::fromLatin1(GetParam().spokenName));
  EXPECT_FALSE(button->icon().isNull()) << "the check mark or the cross";
  // TextOf has to give the same text as the widget, with the "&" still in it, whereas the spoken
  // name above has lost it.
  EXPECT_EQ(TextOf(view, GetParam().id), GetParam().shown);
}

// The row's name becomes the end of the test's name. gtest accepts letters, digits and underscores
// there and refuses duplicates, so a new row needs a name of its own without spaces.
INSTANTIATE_TEST_SUITE_P(Buttons, StandardButtonTest, testing::ValuesIn(kStandardButtons),
                         [](const auto& row) { return std::string(row.param.name); });

// Texts a template may give buttons 1 and 2, made by the class itself.
TEST_F(RuntimeTest, StandardButtonTextsFromTemplates) {
  // The outcome depends on both ID and text. "Cancel" on IDOK gives way to "&OK", while "Decrypt"
  // on IDOK is kept; "Button" gives way on IDCANCEL but is kept on 127, which is not a standard
  // button.
  const struct {
    int id;
    const char* text;
    const char* shown;
  } cases[] = {
      {IDOK, "", "&OK"},           {IDCANCEL, "", "&Cancel"},       {IDOK, "IDOK", "&OK"},
      {IDOK, "Cancel", "&OK"},     {IDCANCEL, "&OK", "&Cancel"},    {IDOK, "Decrypt", "Decrypt"},
      {IDOK, "&OK", "&OK"},        {IDCANCEL, "Button", "&Cancel"}, {127, "Button", "Button"},
      {IDOK, "&Browse...", "&OK"},
  };
  // Taking the factory straight from the class registry leaves the template loader out, so the
  // texts here reach the class exactly as written.
  const WindowFactory make = FindWindowClass("BorBtn");
  ASSERT_TRUE(make);
  QWidget parent;
  for (const auto& c : cases) {
    ControlSpec spec;
    spec.id = c.id;
    spec.windowClass = "BorBtn";
    spec.text = c.text;
    auto* button = dynamic_cast<QAbstractButton*>(make(spec, &parent));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QString::fromLatin1(c.shown)) << c.id << " \"" << c.text << "\"";
    // The spoken name is the shown text without its mnemonic mark: "&Cancel" is said as "Cancel",
    // and "Decrypt" stays as it is.
    EXPECT_EQ(button->accessibleName(), QString::fromLatin1(c.shown).remove('&'));
    // The icon follows the ID and not the text: IDOK captioned "Decrypt" still has one, and 127
    // has none.
    EXPECT_EQ(button->icon().isNull(), c.id != IDOK && c.id != IDCANCEL);
  }
}

// A picture button shows its picture alone; its text is its tool tip and
// stays its text.
TEST_F(RuntimeTest, PictureButtonShowsThePictureAndKeepsItsText) {
  PVDialog toolbar(nullptr, 100);
  ASSERT_TRUE(toolbar.Create());
  auto* exit = dynamic_cast<QAbstractButton*>(FindControl(toolbar.HWindow, 132));
  ASSERT_NE(exit, nullptr);
  // The widget's own text must be empty, or Qt would draw it beside the picture. TextOf at the end
  // still answers "Exit", so the caption has to be held somewhere other than in QAbstractButton's
  // text.
  EXPECT_TRUE(exit->text().isEmpty());
  EXPECT_FALSE(exit->icon().isNull());
  EXPECT_EQ(exit->toolTip(), QStringLiteral("Exit"));
  EXPECT_EQ(exit->accessibleName(), QStringLiteral("Exit"));
  EXPECT_EQ(TextOf(toolbar, 132), "Exit");
}

// Toolbar pictures sit on the button face of the running style: the face
// shows through the picture's empty corner exactly as beside the picture.
TEST_F(RuntimeTest, ToolbarPicturesBlendIntoTheButtonFace) {
  PVDialog toolbar(nullptr, 100);
  ASSERT_TRUE(toolbar.Create());
  toolbar.Widget()->show();
  for (int id : {127, 126, 134, 138, 130, 133, 110, 106, 107, 120, 122, 132}) {
    auto* button = dynamic_cast<QAbstractButton*>(FindControl(toolbar.HWindow, id));
    ASSERT_NE(button, nullptr);
    const QImage face = button->grab().toImage();
    const QSize icon = button->iconSize();
    // The picture is taken to be centred, and the point lies one pixel inside its upper left
    // corner. For a button 40 wide with an icon 24 wide, x is (40 - 24) / 2 + 1 = 9, while the
    // picture starts at 8.
    const QPoint corner((button->width() - icon.width()) / 2 + 1,
                        (button->height() - icon.height()) / 2 + 1);
    // The comparison point lies 3 pixels further left, so x must be at least 4 for it to stay
    // inside the button and off its outermost column.
    ASSERT_GE(corner.x(), 4) << "no face beside the picture of " << id;
    // Both points are in the same row, so a face shaded from top to bottom does not upset the
    // comparison. With x at 9, the other point is at 6, two pixels outside the picture.
    EXPECT_EQ(QColor(face.pixel(corner)), QColor(face.pixel(corner.x() - 3, corner.y())))
        << "a square behind the picture of button " << id;
  }
}

// ---- End values -----------------------------------------------------------------

struct EndCase {
  const char* name;
  // Runs inside the modal loop with the open dialog and has to end it; a case that leaves it open
  // gives no end value.
  std::function<void(PVDialog&)> close;
  int expected;
};

const EndCase kEndCases[] = {
    {"OkGivesOne", [](PVDialog& d) { Click(d, IDOK); }, IDOK},
    {"CancelGivesTwo", [](PVDialog& d) { Click(d, IDCANCEL); }, IDCANCEL},
    {"WindowCloseActsAsCancel", [](PVDialog& d) { d.Widget()->close(); }, IDCANCEL},
    {"EscapeActsAsCancel",
     [](PVDialog& d) {
       // sendEvent delivers at once and does not take the event over, so an event on the stack
       // will do and no keyboard focus is needed.
       QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
       QApplication::sendEvent(d.Widget(), &escape);
     },
     IDCANCEL},
    {"EnterPressesOk",
     [](PVDialog& d) {
       // The key goes to edit field 124 and not to the button, so the case covers the way from a
       // field to OK.
       QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
       QApplication::sendEvent(FindControl(d.HWindow, 124), &enter);
     },
     IDOK},
};

class EndValueTest : public RuntimeTest, public testing::WithParamInterface<EndCase> {};

TEST_P(EndValueTest, ModalRunGivesTheEndValue) {
  LaunchPath = "/kept";
  // The field is changed before the dialog is closed, so a wrong copy on Cancel or a missing one
  // on OK shows in LaunchPath. GetParam is static in gtest, which is why the lambda needs no
  // capture.
  const int end = RunModal(new PVLaunchDlg(nullptr, 2900), {[](PVDialog& d) {
                             SetTextOf(d, 124, "/changed");
                             GetParam().close(d);
                           }});
  EXPECT_EQ(end, GetParam().expected);
  EXPECT_EQ(LaunchPath, GetParam().expected == IDOK ? "/changed" : "/kept")
      << "only OK copies the fields";
}

INSTANTIATE_TEST_SUITE_P(Cases, EndValueTest, testing::ValuesIn(kEndCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- The click guard --------------------------------------------------------------

struct GuardCase {
  const char* name;
  // A factory and not a dialog, because this table is built before main starts, when neither the
  // application nor the control classes exist yet.
  std::function<TWindow*()> make;
  int id;
};

const GuardCase kGuardCases[] = {
    {"PrefsOk", [] { return new PVPrefs3Dlg(nullptr, 900); }, IDOK},
    {"PrefsCancel", [] { return new PVPrefs3Dlg(nullptr, 900); }, IDCANCEL},
    {"PrefsUpdate", [] { return new PVPrefs3Dlg(nullptr, 900); }, 126},
    {"PrefsEuropean", [] { return new PVPrefs3Dlg(nullptr, 900); }, 127},
    {"PrefsConfigure", [] { return new PVPrefs3Dlg(nullptr, 900); }, 130},
    {"EuropeanOk", [] { return new PVpgp26ui3Dlg(nullptr, 1000); }, IDOK},
    {"EuropeanCancel", [] { return new PVpgp26ui3Dlg(nullptr, 1000); }, IDCANCEL},
    {"LaunchOk", [] { return new PVLaunchDlg(nullptr, 2900); }, IDOK},
    {"LaunchCancel", [] { return new PVLaunchDlg(nullptr, 2900); }, IDCANCEL},
    {"AboutOk", [] { return new PVABOUTDlg(nullptr, 2600); }, IDOK},
};

class ClickGuardTest : public RuntimeTest, public testing::WithParamInterface<GuardCase> {};

// Double-clicks, focus and change notifications carry non-zero codes and
// must do nothing: no message, no file, no sub-dialog, no end of the dialog.
TEST_P(ClickGuardTest, NotificationsOtherThanAClickDoNothing) {
  // With lockout at 1, a true click on control 127 of the preferences brings up a message, so a
  // notification slipping through the guard there would be seen in messages.
  lockout = 1;
  Armor = 1;
  bool stillOpen = false;
  int front = 0, own = 0;
  const int end = RunModal(
      GetParam().make(), {[&](PVDialog& d) {
        own = d.ResourceId();
        for (int code : {BN_DOUBLECLICKED, EN_SETFOCUS, EN_CHANGE}) d.Command(GetParam().id, code);
        // Asks Qt for the frontmost modal widget and maps it back to its dialog. A sub-dialog
        // would be in front with another resource number than the one noted in own.
        front = PVDialogOf(VWGETVIEW(reinterpret_cast<HWND>(QApplication::activeModalWidget())))
                    ->ResourceId();
        stillOpen = d.Widget()->isVisible();
        // Command without a code counts as a click, and it goes to the dialog itself, so no Cancel
        // button has to be found.
        d.Command(IDCANCEL);
      }});
  EXPECT_TRUE(stillOpen);
  // For the OK rows this matters most: an end value of IDOK would mean that one of the
  // notifications had closed the dialog before the Cancel.
  EXPECT_EQ(end, IDCANCEL);
  EXPECT_EQ(front, own) << "no other dialog may open";
  // The streamed part is evaluated on failure alone, when there is at least one message, so front
  // is not called on an empty list.
  EXPECT_TRUE(messages.empty()) << messages.front().text;
  EXPECT_TRUE(SettingsText().empty());
  EXPECT_EQ(Armor, 1);
}

INSTANTIATE_TEST_SUITE_P(Handlers, ClickGuardTest, testing::ValuesIn(kGuardCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Views that cannot be shown -------------------------------------------------------

// Takes a window class away for the test's lifetime, as a library that
// failed to load would.
class MissingClass {
 public:
  // The factory is looked up before the class is unregistered; afterwards there would be nothing
  // left to put back.
  explicit MissingClass(std::string name)
      : name_(std::move(name)), factory_(FindWindowClass(name_)) {
    UnregisterWindowClass(name_);
  }
  // Puts the class back even when an assertion leaves the test early, since later tests in the
  // same process need it.
  ~MissingClass() { RegisterWindowClass(name_, factory_); }

 private:
  // Members are initialised in the order of declaration, and factory_ is looked up through name_
  // because the argument has been moved from. This field must therefore stay above factory_.
  std::string name_;
  WindowFactory factory_;
};

TEST_F(RuntimeTest, DialogWithAMissingClassReportsErrorFiveAndGivesMinusOne) {
  TModule module("Tavrin(tm) 3.1 - Windows Front End for PGP(tm)");
  MissingClass missing("BorCheck");
  // The prepared answer to the error message. Yes means going on, so ExecDialog comes back with -1
  // and the program is not ended.
  answer = IDYES;
  EXPECT_EQ(module.ExecDialog(new PVPrefs3Dlg(nullptr, 900)), -1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Error received: error code = -5\nOK to proceed ?");
  EXPECT_EQ(messages[0].caption, "Tavrin(tm) 3.1 - Windows Front End for PGP(tm)");
  EXPECT_EQ(messages[0].type, MB_YESNO | MB_ICONSTOP);
  // What counts is that no modal dialog is left behind; other top-level widgets may exist.
  EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() || !QApplication::activeModalWidget());
}

TEST_F(RuntimeTest, AnswerNoEndsTheProgram) {
  TApplication application("velk30 test", 1, 0, "", SW_SHOWNORMAL);
  MissingClass missing("bordlg");
  answer = IDNO;
  application.ExecDialog(new PVABOUTDlg(nullptr, 2600));
  // The answer No leaves the error code in Status, the same -5 that the message text shows in the
  // test above.
  EXPECT_EQ(application.Status, -5);
  // The program would end here; the tests after this one need a live loop.
  QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  // The zero timer is due as soon as the loop runs, so exec comes back by itself and does not wait
  // for a quit from elsewhere.
  QCoreApplication::exec();
}

TEST_F(RuntimeTest, ModelessViewWithAMissingClassIsNotMade) {
  MissingClass missing("pvText3D");
  answer = IDYES;
  // A modeless view has no end value, so failure shows as a null pointer here where ExecDialog
  // gives -1. The user is asked once in both cases.
  EXPECT_EQ(GetModule()->MakeWindow(new PVDialog(nullptr, 200)), nullptr);
  EXPECT_EQ(messages.size(), 1u);
}

TEST_F(RuntimeTest, UnknownResourceCannotBeShown) {
  answer = IDYES;
  // No template has this number. The failure takes the same outward form as a missing class: one
  // message, then -1.
  EXPECT_EQ(GetModule()->ExecDialog(new PVDialog(nullptr, 4242)), -1);
  EXPECT_EQ(messages.size(), 1u);
}

// ---- One job at a time ----------------------------------------------------------------

TEST_F(RuntimeTest, CommandsAndClosesAreRefusedWhileAJobRuns) {
  bool stillOpen = false;
  const int end = RunModal(new PVPrefs3Dlg(nullptr, 900), {[&](PVDialog& d) {
                             // While the flag is set, three ways in are tried: an ordinary
                             // command, the OK that would end the dialog, and closing the window.
                             win::SetJobRunning(true);
                             Click(d, 126);
                             Click(d, IDOK);
                             d.Widget()->close();
                             stillOpen = d.Widget()->isVisible();
                             // The flag must be cleared before the Cancel below, or that click
                             // would be refused too and the modal run would not end. It would also
                             // stay set for later tests.
                             win::SetJobRunning(false);
                             Click(d, IDCANCEL);
                           }});
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(end, IDCANCEL);
  // A successful Update confirms with a message, so an empty list shows that the click on 126 was
  // dropped and not put off until the job was over.
  EXPECT_TRUE(messages.empty()) << "Update must not have run";
}

// ---- The text editor ----------------------------------------------------------------------

QPlainTextEdit* EditorText(HWND editor) {
  // The HWND is a QWidget pointer in another type, so it can be cast back. findChild gives null
  // when there is no text field, and the callers use the result unchecked.
  return reinterpret_cast<QWidget*>(editor)->findChild<QPlainTextEdit*>();
}

void TriggerMenuItem(HWND editor, const char* text) {
  for (QAction* action : reinterpret_cast<QWidget*>(editor)->findChildren<QAction*>()) {
    // The text must match in full with its mnemonic mark, "&Save" and not "Save". The first match
    // is triggered; without one the test is marked as failed but runs on.
    if (action->text() == QLatin1String(text)) {
      action->trigger();
      return;
    }
  }
  ADD_FAILURE() << "no menu item " << text;
}

TEST_F(RuntimeTest, EditorOpensEditsAndSaves) {
  // Written with CR LF on purpose: the editor shows plain line feeds, and the saved file below has
  // them too.
  WriteFile(Path("tavring1.txt"), "first line\r\nsecond line\r\n");
  HWND editor = VWEDITFILE(nullptr, "tavring1.txt", "*.txt", 10, 5, 300, 180, 1);
  ASSERT_NE(editor, nullptr);
  QPlainTextEdit* text = EditorText(editor);
  EXPECT_EQ(text->toPlainText(), QStringLiteral("first line\nsecond line\n"));
  text->selectAll();
  text->copy();
  // Moving the cursor drops the selection, so the paste adds a second copy at the end and does not
  // replace the first.
  text->moveCursor(QTextCursor::End);
  text->paste();
  text->insertPlainText(QStringLiteral("added"));
  TriggerMenuItem(editor, "&Save");
  EXPECT_EQ(ReadFile(Path("tavring1.txt")),
            "first line\nsecond line\nfirst line\nsecond line\nadded");
  // Saving must have cleared the modified state, or close would ask first and leave an entry in
  // messages.
  EXPECT_TRUE(reinterpret_cast<QWidget*>(editor)->close()) << "nothing left unsaved";
  EXPECT_TRUE(messages.empty());
}

TEST_F(RuntimeTest, EditorCreatesANewFileForItsOwnerOnly) {
  // The file does not exist yet, and the editor has to open empty and not fail.
  HWND editor = VWEDITFILE(nullptr, "tavring1.txt", "*.txt", 10, 5, 300, 180, 1);
  EditorText(editor)->insertPlainText(QStringLiteral("secret"));
  answer = IDYES;  // save when asked
  EXPECT_TRUE(reinterpret_cast<QWidget*>(editor)->close());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].text.find("tavring1.txt"), std::string::npos);
  EXPECT_EQ(ReadFile(Path("tavring1.txt")), "secret");
  struct stat info {};
  ASSERT_EQ(::stat(Path("tavring1.txt").c_str(), &info), 0);
  // The mask removes the file type bits and leaves the permissions. With a common umask of 022, a
  // file created in the plain way would come out as 0644, readable by others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// One answer to the question about unsaved changes, with whether close then succeeds.
struct CloseAnswer {
  const char* name;
  int answer;
  bool closes;
};

class EditorCloseTest : public RuntimeTest, public testing::WithParamInterface<CloseAnswer> {};

TEST_P(EditorCloseTest, UnsavedChangesAskBeforeClosing) {
  WriteFile(Path("notes.txt"), "kept");
  HWND editor = VWEDITFILE(nullptr, "notes.txt", "*.txt", 10, 5, 300, 180, 1);
  // A freshly opened text has its cursor at the start, so "new " lands before "kept" and a saved
  // file reads "new kept".
  EditorText(editor)->insertPlainText(QStringLiteral("new "));
  answer = GetParam().answer;
  EXPECT_EQ(reinterpret_cast<QWidget*>(editor)->close(), GetParam().closes);
  ASSERT_EQ(messages.size(), 1u);
  // The low four bits hold the set of buttons; masking leaves out the icon, which this test does
  // not fix.
  EXPECT_EQ(messages[0].type & 0x0F, MB_YESNOCANCEL);
  // Yes alone writes the file. No closes and Cancel stays open, but both leave the old contents on
  // disk.
  EXPECT_EQ(ReadFile(Path("notes.txt")), GetParam().answer == IDYES ? "new kept" : "kept");
}

INSTANTIATE_TEST_SUITE_P(Answers, EditorCloseTest,
                         testing::Values(CloseAnswer{"SaveAndClose", IDYES, true},
                                         CloseAnswer{"DiscardAndClose", IDNO, true},
                                         CloseAnswer{"StayOpen", IDCANCEL, false}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
