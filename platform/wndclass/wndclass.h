// Window classes: the common ground of the view runtime and the control
// libraries (libbwcc.so, libwinctl.so).
//
// How a window class comes to exist
//   A control library defines each class in a source file of its own, as a
//   QWidget subclass that also derives from ControlWindow, and registers it
//   with a static WindowClassRegistration:
//
//     static const WindowClassRegistration registration{"BorCheck", FactoryOf<BorCheck>()};
//
//   The registration runs when start-up loads the library (LoadLibrary) and
//   is withdrawn when the library is unloaded. A template that names a class
//   nobody registered cannot be shown. Class names match without regard to
//   case, as window classes always did.
//
// Where the registry lives
//   In this small shared library, libvelk30_wndclass.so, which the program,
//   the view runtime and both control libraries link. A static library linked
//   into the program and into a control library would give each its own copy
//   of the registry; one shared library gives all of them the same one.
//   Nothing here may depend on a static library of the program for the same
//   reason (only the types of platform/win/win.h are used, no functions).
//
// How a control gets its view attributes
//   The view runtime creates the control with its ControlSpec (ID, text,
//   styles, view attributes), places it, then calls SetViewAttributes once
//   with the attributes of the view resource (edit limit, picture, attribute
//   text such as a key table's "@TBL(pgpkeys.tab)@DISPLAY(2,4,5,6)"). A key
//   table loads its rows then.
//
// How a control answers messages
//   The program sends messages by the dialog's window and the control ID:
//   SendDlgItemMessage(dialog, 124, WM_GETTEXT, 80, buffer). The runtime
//   finds the child with that ID and calls its ControlWindow::Message, which
//   answers with the old meaning of the message (see the constants below;
//   unknown messages answer 0). Texts travel as char buffers: WM_GETTEXT
//   copies at most wParam - 1 characters and a terminator; CB_GETLBTEXT
//   copies at most kListRowLength characters of the row and a terminator.
//
// How a control reports to its dialog
//   NotifyParent(this, code) delivers the command (control ID, notification
//   code) to the view holding the control. A click is code 0; every other
//   notification has a code of its own below, so a click guard can tell them
//   apart.
#pragma once

#include "platform/win/win.h"

#include <QString>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QPainter;
class QPixmap;
class QRect;
class QWidget;

// ---- Messages a control answers ---------------------------------------------

enum : unsigned {
  WM_SETTEXT = 0x000C,  // lParam: const char* text
  WM_GETTEXT = 0x000D,  // wParam: buffer size; lParam: char* buffer; answers the length
  WM_GETTEXTLENGTH = 0x000E,
  WM_ENABLE = 0x000A,  // wParam: 1 enabled, 0 disabled
  WM_USER = 0x0400,
  BM_GETCHECK = WM_USER + 0,  // answers 1 when checked
  BM_SETCHECK = WM_USER + 1,  // wParam: 1 check, 0 clear
  CB_GETCOUNT = WM_USER + 6,
  CB_GETCURSEL = WM_USER + 7,     // 1031: the selected row, -1 for none
  CB_GETLBTEXT = WM_USER + 8,     // 1032: wParam row, lParam char buffer (255 + 1)
  CB_SETCURSEL = WM_USER + 14,    // wParam: the row to select; answers the selected row
  CB_GETITEMDATA = WM_USER + 16,  // wParam row: a key table answers its key line's row, or -1
  CB_GETUSERID = WM_USER + 40,    // wParam row, lParam char buffer (255 + 1): a key table's user ID
  EM_LIMITTEXT = WM_USER + 21,    // wParam: most characters accepted, 0 for no limit
};

// ---- Notification codes of commands -----------------------------------------

enum : int {
  BN_CLICKED = 0,
  BN_DOUBLECLICKED = 5,
  CBN_SELCHANGE = 1,
  CBN_DBLCLK = 2,
  CBN_SETFOCUS = 3,
  CBN_KILLFOCUS = 4,
  CBN_EDITCHANGE = 5,
  EN_SETFOCUS = 0x0100,
  EN_KILLFOCUS = 0x0200,
  EN_CHANGE = 0x0300,
};

// ---- What a template says about one control ---------------------------------

// The per-control part of the view resource.
struct ViewAttributes {
  int limit = 0;           // edit: most characters accepted; 0 for no limit
  std::string picture;     // picture button, bitmap, icon: "WRITE.BMP", "SAFE.ICO"
  std::string attributes;  // attribute text, e.g. a key table's "@TBL(...)@INIT(3)"
};

struct ControlSpec {
  int id = -1;              // -1: a control without ID (decoration)
  std::string windowClass;  // "BorCheck", "edit", "pvText3D", ...
  std::string text;         // caption text, "&" marks the mnemonic
  std::vector<std::string> styles;
  ViewAttributes view;

  bool HasStyle(std::string_view style) const;
};

// ---- The interface of a control window ----------------------------------------

class ControlWindow {
 public:
  virtual ~ControlWindow();
  virtual void SetViewAttributes(const ViewAttributes& attributes);
  virtual long Message(unsigned message, long wParam, void* lParam);
};

// Implemented by the view that holds controls: receives their commands.
class CommandTarget {
 public:
  virtual ~CommandTarget();
  virtual void ControlCommand(int id, int notifyCode) = 0;
};

// ---- The registry ------------------------------------------------------------

using WindowFactory = std::function<QWidget*(const ControlSpec& spec, QWidget* parent)>;

void RegisterWindowClass(const std::string& name, WindowFactory factory);

// The factory of a class whose constructor takes (spec, parent).
template <typename Control>
WindowFactory FactoryOf() {
  return [](const ControlSpec& spec, QWidget* parent) -> QWidget* {
    return new Control(spec, parent);
  };
}
void UnregisterWindowClass(const std::string& name);
// The factory of a registered class, or an empty function.
WindowFactory FindWindowClass(const std::string& name);

struct WindowClassRegistration {
  WindowClassRegistration(std::string name, WindowFactory factory);
  ~WindowClassRegistration();
  WindowClassRegistration(const WindowClassRegistration&) = delete;
  WindowClassRegistration& operator=(const WindowClassRegistration&) = delete;
  std::string name;
};

// ---- Control IDs, commands and messages ---------------------------------------

void SetControlId(QWidget* control, int id);
// The control's ID, or -1.
int ControlId(const QWidget* control);
// The child of `dialog` with control ID `id`, or null.
QWidget* FindControl(HWND dialog, int id);
// Delivers a command from `control` to the view that holds it.
void NotifyParent(QWidget* control, int notifyCode);
// Sends `message` to control `id` of `dialog`; 0 when there is no such
// control or it does not answer the message.
long SendDlgItemMessage(HWND dialog, int id, unsigned message, long wParam, void* lParam);

// A control's text from the program's bytes, and back: UTF-8 as it is; a
// byte that is no part of UTF-8 (a file name from an old file system) as a
// lone surrogate U+DC80 to U+DCFF, which no UTF-8 text gives, so any bytes
// come back exactly as they went in.
QString TextOfBytes(std::string_view bytes);
QByteArray BytesOfText(const QString& text);

// Answers WM_SETTEXT, WM_GETTEXT and WM_GETTEXTLENGTH over `text` (in the
// bytes of TextOfBytes); true when `message` was one of them. For controls
// whose text is their caption.
bool AnswerTextMessage(unsigned message, long wParam, void* lParam, QString& text, long* result);

// The most characters CB_GETLBTEXT copies, without the terminator: the
// program receives a row in a buffer of kListRowLength + 1 characters.
constexpr long kListRowLength = 255;
// Answers CB_GETLBTEXT for `row`: copies at most kListRowLength characters
// of it and a terminator into `buffer`; returns the number copied, or -1
// without a buffer.
long CopyListRow(std::string_view row, void* buffer);

// The same for a widget whose caption is its text() and setText() (buttons,
// check boxes, edits); the answer to any other message is 0.
template <typename Widget>
long AnswerWidgetText(Widget& widget, unsigned message, long wParam, void* lParam) {
  QString current = widget.text();
  long result = 0;
  if (AnswerTextMessage(message, wParam, lParam, current, &result) && message == WM_SETTEXT)
    widget.setText(current);
  return result;
}

// ---- The shared look -------------------------------------------------------------

// A picture compiled into the program by its resource name ("WRITE.BMP"): a
// PNG of the same base name is preferred when present. A neutral placeholder
// with the base name when the picture is missing.
QPixmap LoadPicture(const std::string& name);
// A light 3-D bevel: white above and left, grey below and right (raised), or
// the reverse (sunken).
void DrawBevel(QPainter& painter, const QRect& rect, bool raised);
