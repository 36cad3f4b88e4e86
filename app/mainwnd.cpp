#include "mainwnd.h"

#include "app/ABOUT.h"
#include "app/LEFTTOOL.h"
#include "app/STATUSLI.h"
#include "app/TOPTOOLB.h"
#include "platform/dos/dos.h"
#include "platform/pvplus/pvplus.h"
#include "runner/myfuncs.h"
#include "settings/settings.h"

HWND hWmyhndl;

namespace {

enum Placement { kLeft = 1, kTop = 4, kBottom = 8 };
constexpr int kStatusTextField = 101;

void DeleteIfPresent(const char* name) {
  if (dos::CanOpenForReading(name)) dos::remove(name);
}

// Makes `view` modeless on the main window and docks it; a view that cannot
// be made is left out.
PVDialog* DockView(HWND frame, PVDialog* view, int placement) {
  auto* made = static_cast<PVDialog*>(GetModule()->MakeWindow(view));
  if (made) VWSETTOOLBARVIEW(frame, made->hView, 0, placement);
  return made;
}

}  // namespace

TMainWindow::TMainWindow(TWindow* parent, const std::string& title) : TWindow(parent, title) {
  Attr = {0, 0, 625, 350};
  BindCommand(1001, [this](TMessage& message) { Menu1_MSWrite(message); });
  BindCommand(1002, [this](TMessage& message) { Menu1_Notepad(message); });
  BindCommand(1003, [this](TMessage& message) { Menu1_ExitTavrin(message); });
  BindCommand(1004, [this](TMessage& message) { Menu1_TavrinHelp(message); });
  BindCommand(1005, [this](TMessage& message) { Menu1_PGPHelp(message); });
  BindCommand(1007, [this](TMessage& message) { Menu1_About(message); });
  BindMessage(WM_SIZE, [this](TMessage& message) { WMSize(message); });
  BindMessage(WM_MENUSELECT, [this](TMessage& message) { WMMenuSelect(message); });
}

TMainWindow::~TMainWindow() = default;

void TMainWindow::GetWindowClass(WNDCLASS& windowClass) {
  TWindow::GetWindowClass(windowClass);
  windowClass.hbrBackground = RGB(192, 192, 192);
  windowClass.hIcon = "SAFE.ICO";
}

void TMainWindow::SetupWindow() {
  TWindow::SetupWindow();
  AssignMenu("velk30");
  DockView(HWindow, new PVTopToolbarDlg(this, 100), kTop);
  if (DockView(HWindow, new PVStatusLineDlg(this, 200), kBottom))
    VWSETSTATUSLINEID(HWindow, kStatusTextField);
  DockView(HWindow, new PVLeftToolbarDlg(this, 2400), kLeft);
}

void RunOutsideProgram(const char* commandLine, const char* failureCaption, HWND owner) {
  BeginWaitCursor();
  const HINSTANCE started = WinExec(commandLine, SW_SHOWNORMAL);
  EndWaitCursor();
  if (started < 32) MessageBox(owner, "Unable to execute application", failureCaption, MB_OK);
}

void TMainWindow::Menu1_MSWrite(TMessage&) { RunOutsideProgram("WRITE.EXE", "WRITE.EXE", HWindow); }

void TMainWindow::Menu1_Notepad(TMessage&) {
  RunOutsideProgram("NOTEPAD.EXE", "NOTEPAD.EXE", HWindow);
}

void TMainWindow::Menu1_TavrinHelp(TMessage&) {
  RunOutsideProgram("WINHELP.EXE TAVRIN.HLP", "WINHELP.EXE", HWindow);
}

void TMainWindow::Menu1_PGPHelp(TMessage&) {
  RunOutsideProgram("WINHELP.EXE VELK.HLP", "WINHELP.EXE", HWindow);
}

void TMainWindow::Menu1_About(TMessage&) { GetModule()->ExecDialog(new PVABOUTDlg(this, 2600)); }

void TMainWindow::WMSize(TMessage&) { VWSIZETOOLBARS(HWindow); }

void TMainWindow::WMMenuSelect(TMessage& message) {
  VWPROCESSDSL(HWindow, message.message, message.wParam, message.lParam);
}

void ExitTavrin() {
  if (DebugStatus == 0) DeleteIfPresent(kBatchFile);
  DeleteIfPresent(kUpdateFile);
  DestroyWindow(hWmyhndl);
}

void TMainWindow::Menu1_ExitTavrin(TMessage&) {
  ExitTavrin();
  CloseWindow();
}
