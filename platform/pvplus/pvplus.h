// The view runtime: dialogs, toolbars and the status line built from the
// templates of the program's resources (template.h), run modally or
// modelessly, docked on a frame window.
//
// A dialog class derives from PVDialog, makes its control objects
// (controls.h) in its constructor, binds its handlers to control IDs, and
// may override SetupWindow (calling the base first), Ok and Cancel (doing
// their own work, then calling the base):
//
//   PVPrefs3Dlg::PVPrefs3Dlg(TWindow* parent, int resourceId)
//       : PVDialog(parent, resourceId), armor(new TBCheckBox(this, 102)) {
//     BindCommand(126, [this](TMessage& m) { RTPrefs3IDC_BUTTON2(m); });
//   }
//   GetModule()->ExecDialog(new PVPrefs3Dlg(toolbar, 900));  // 1, 2 or -1
//
// Life cycle: construction takes the template (no window yet); Execute shows
// it modally and gives 1 after Ok, 2 after Cancel or the window's Close, -1
// (Status -5) when it cannot be shown, e.g. because a window class it names
// is not registered; Create makes it modeless. Enter presses the default
// button (ID 1), Escape presses Cancel (ID 2); the window's Close ends the
// view as the base Cancel does, without the dialog's own Cancel handler. A
// modal view blocks every other window of the program; one whose template
// has the "ownermodal" style blocks only the windows it was opened from, so
// that the text editors of VWEDITFILE stay live beside it.
#pragma once

#include "platform/owl/controls.h"
#include "platform/owl/owl.h"
#include "template.h"

#include <cstdint>
#include <optional>
#include <string>

using HVIEW = std::int16_t;

class PVDialog : public TWindow {
 public:
  PVDialog(TWindow* parent, int resourceId);
  ~PVDialog() override;

  int Execute() override;
  bool CloseWindow() override;

  // Validates the view, copies the fields into their bound variables and
  // ends the view with 1 (modal) or closes it (modeless); a failed
  // validation keeps it open.
  virtual void Ok(TMessage& message);
  // Ends the view with 2 (modal) or closes it (modeless); nothing is copied.
  virtual void Cancel(TMessage& message);

  // On Ok the text (or check state, 1 or 0) of control `id` is copied into
  // the variable.
  void SetFieldVar(int id, std::string* variable);
  void SetFieldVar(int id, std::int16_t* variable);

  int ResourceId() const { return resourceId_; }
  HVIEW hView = 0;

 protected:
  QWidget* MakeWidget(QWidget* parent) override;

 private:
  int resourceId_;
  bool modal_ = false;
};

// ---- Runtime operations the program calls -------------------------------------

// The view shown in `window`, 0 when it shows none.
HVIEW VWGETVIEW(HWND window);
// The dialog object of `view`, null when there is none.
PVDialog* PVDialogOf(HVIEW view);
// The window holding `view` (a docked view's frame, a dialog's parent).
HWND VWGETVIEWPARENT(HVIEW view);
// Docks modeless `view` on `frame`: placement 4 top, 8 bottom, 1 left, 2 right.
void VWSETTOOLBARVIEW(HWND frame, HVIEW view, int reserved, int placement);
// Control `id` of the view docked at the bottom of `frame` shows menu help.
void VWSETSTATUSLINEID(HWND frame, int id);
// Lays the docked views of `frame` out again after a size change.
void VWSIZETOOLBARS(HWND frame);
// A WM_MENUSELECT of `frame`: the highlighted item's help text (string
// resource with the item's number) goes to the status line; a closed menu,
// or no item highlighted (the pointer left the menu), gives the line back
// the text of VWSETSTATUSTEXT.
void VWPROCESSDSL(HWND frame, unsigned message, long wParam, long lParam);
// Shows `text` in the status line of `frame` and keeps it there beyond the
// menu help (a job's outcome).
void VWSETSTATUSTEXT(HWND frame, const std::string& text);
// Opens a text editor window on `file`, owned by `owner` (it closes when
// the owner's window is destroyed), at x, y with width, height in dialog
// units from the owner's corner, each further editor open at that moment a
// step lower and to the right, whole on the screen and in front; returns at
// once. A file already open in an editor of the same owner is read afresh
// into that window, which comes to the front. An empty `file` opens an
// untitled text, which Save saves as the user chooses. `pattern` filters the
// editor's Open and Save As choosers. Beside the usual commands, the editor
// puts the clipboard's text in place of its own and saves it in one step,
// and copies its whole text to the clipboard in one step. A file removed
// after it was opened is not written again by Save (the editor says so).
HWND VWEDITFILE(HWND owner, const std::string& file, const std::string& pattern, int x, int y,
                int width, int height, int flags);
// The text of the status-line field of `frame`, for tests and tools.
std::string VWGETSTATUSTEXT(HWND frame);
