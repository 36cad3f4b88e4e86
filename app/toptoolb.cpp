#include "toptoolb.h"

#include "app/velk30.h"
#include "common/ascii.h"
#include "fileops/decrypt3.h"
#include "fileops/dialog_1.h"
#include "fileops/dialog_e.h"
#include "keys/dialg_ke.h"
#include "platform/dos/dos.h"
#include "runner/dialog_2.h"
#include "runner/myfuncs.h"
#include "settings/prefs3.h"
#include "settings/settings.h"

namespace {

// The drive a path's first character names, counted from 0 (A is 0).
int DriveOf(const std::string& path) {
  return path.empty() ? -1 : common::asciiUpper(path[0]) - 'A';
}

}  // namespace

PVTopToolbarDlg::PVTopToolbarDlg(TWindow* parent, int resourceId) : PVDialog(parent, resourceId) {
  BindCommand(127, [this](TMessage& message) { RTTopToolbarIDC_BUTTON1(message); });
  BindCommand(126, [this](TMessage& message) { RTTopToolbarIDC_BUTTON2(message); });
  BindCommand(130, [this](TMessage& message) { RTTopToolbarIDC_BUTTON3(message); });
  BindCommand(134, [this](TMessage& message) { RTTopToolbarIDC_BUTTON4(message); });
  BindCommand(138, [this](TMessage& message) { RTTopToolbarIDC_BUTTON5(message); });
  BindCommand(106, [this](TMessage& message) { RTTopToolbarIDC_BUTTON6(message); });
  BindCommand(107, [this](TMessage& message) { RTTopToolbarIDC_BUTTON7(message); });
  BindCommand(132, [this](TMessage& message) { RTTopToolbarIDC_BUTTON8(message); });
  BindCommand(133, [this](TMessage& message) { RTTopToolbarIDC_BUTTON9(message); });
  BindCommand(110, [this](TMessage& message) { RTTopToolbarIDC_BUTTON10(message); });
  BindCommand(120, [this](TMessage& message) { RTTopToolbarIDC_BUTTON11(message); });
  BindCommand(122, [this](TMessage& message) { RTTopToolbarIDC_BUTTON12(message); });
}

void PVTopToolbarDlg::SetupWindow() {
  PVDialog::SetupWindow();
  hWmyhndl = VWGETVIEWPARENT(hView);
}

void PVTopToolbarDlg::RTTopToolbarIDC_BUTTON1(TMessage& message) {
  if (message.notifyCode != 0) return;
  RunOutsideProgram("WRITE.EXE", "WRITE.EXE", HWindow);
}

void PVTopToolbarDlg::RTTopToolbarIDC_BUTTON2(TMessage& message) {
  if (message.notifyCode != 0) return;
  RunOutsideProgram("NOTEPAD.EXE", "NOTEPAD.EXE", HWindow);
}

void PVTopToolbarDlg::RTTopToolbarIDC_BUTTON3(TMessage& message) {
  if (message.notifyCode != 0) return;
  GetModule()->ExecDialog(new PVPrefs3Dlg(this, 900));
}

// The Encrypt button opens the encryption chooser (300).
void PVTopToolbarDlg::RTTopToolbarIDC_BUTTON4(TMessage& message) {
  if (message.notifyCode != 0) return;
  GetModule()->ExecDialog(new PVDIALOG_ENCRPT3Dlg(this, 300));
}

void PVTopToolbarDlg::RTTopToolbarIDC_BUTTON5(TMessage& message) {
  if (message.notifyCode != 0) return;
  GetModule()->ExecDialog(new PVDECRYPT3Dlg(this, 800));
}

void PVTopToolbarDlg::RTTopToolbarIDC_BUTTON6(TMessage& message) {
  if (message.notifyCode != 0) return;
  RunOutsideProgram("WINHELP.EXE TAVRIN.HLP", "WINHELP.EXE", HWindow);
}

void PVTopToolbarDlg::RTTopToolbarIDC_BUTTON7(TMessage& message) {
  if (message.notifyCode != 0) return;
  RunOutsideProgram("WINHELP.EXE VELK.HLP", "WINHELP.EXE", HWindow);
}

void PVTopToolbarDlg::RTTopToolbarIDC_BUTTON8(TMessage& message) {
  if (message.notifyCode != 0) return;
  ExitTavrin();
}

void PVTopToolbarDlg::RTTopToolbarIDC_BUTTON9(TMessage& message) {
  if (message.notifyCode != 0) return;
  GetModule()->ExecDialog(new PVDIALG_KEYMG3Dlg(this, 1100));
}

void PVTopToolbarDlg::RTTopToolbarIDC_BUTTON10(TMessage& message) {
  if (message.notifyCode != 0) return;
  RunLaunchProgram(HWindow);
}

// The Clipboard button opens the clipboard-style dialog (2700) over its
// scratch files, which are removed when it closes.
void PVTopToolbarDlg::RTTopToolbarIDC_BUTTON11(TMessage& message) {
  if (message.notifyCode != 0) return;
  RunClipboardStyleDialog(this);
}

// The Dir. Encrypt button opens the multi-file encryption dialog (3000),
// modeless: the toolbar goes on at once.
void PVTopToolbarDlg::RTTopToolbarIDC_BUTTON12(TMessage& message) {
  if (message.notifyCode != 0) return;
  OpenDirectoryEncryption(this);
}

// There are no drives here: the drive changes fail and are ignored, and the
// directory is what counts. A drive letter is upper-cased only in a path
// that has one, since changing any other letter would name another
// directory.
void RunLaunchProgram(HWND owner) {
  BeginWaitCursor();
  const int savedDrive = dos::getdisk();
  const std::string savedDirectory = dos::getcurdir();
  dos::UpperCaseDriveLetter(LaunchPath);
  dos::setdisk(DriveOf(LaunchPath));
  dos::chdir(LaunchPath);
  const HINSTANCE started = WinExec(LaunchProg, SW_SHOWNORMAL);
  EndWaitCursor();
  if (started < 32) {
    // Where the program to launch is chosen, rather than the help.
    MessageBox(owner,
               "Unable to Execute Application.  Choose the program to launch in Preferences: "
               "Configure Launch Button on Main Toolbar, Configure.",
               "Not Configured Error", MB_OK | MB_ICONINFORMATION);
  }
  dos::setdisk(savedDrive);
  dos::chdir(savedDirectory);
}
