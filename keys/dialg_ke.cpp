#include "dialg_ke.h"

#include "dl_keyce.h"
#include "dl_keyed.h"
#include "dl_keyex.h"
#include "dl_keyfi.h"
#include "dl_keyki.h"
#include "dl_keyvi.h"
#include "platform/dos/dos.h"
#include "runner/myfuncs.h"
#include "sd_addke.h"
#include "sd_keyde.h"
#include "sd_keyrm.h"
#include "settings/settings.h"

int16_t MyUpdateStatus = 0;

PVDIALG_KEYMG3Dlg::PVDIALG_KEYMG3Dlg(TWindow* parent, int resourceId)
    : PVDialog(parent, resourceId) {
  BindCommand(127, [this](TMessage& m) { RTDIALG_KEYMG3IDC_BUTTON1(m); });
  BindCommand(126, [this](TMessage& m) { RTDIALG_KEYMG3IDC_BUTTON2(m); });
  BindCommand(130, [this](TMessage& m) { RTDIALG_KEYMG3IDC_BUTTON3(m); });
  BindCommand(134, [this](TMessage& m) { RTDIALG_KEYMG3IDC_BUTTON4(m); });
  BindCommand(138, [this](TMessage& m) { RTDIALG_KEYMG3IDC_BUTTON5(m); });
  BindCommand(106, [this](TMessage& m) { RTDIALG_KEYMG3IDC_BUTTON6(m); });
  BindCommand(107, [this](TMessage& m) { RTDIALG_KEYMG3IDC_BUTTON7(m); });
  BindCommand(132, [this](TMessage& m) { RTDIALG_KEYMG3IDC_BUTTON8(m); });
  BindCommand(133, [this](TMessage& m) { RTDIALG_KEYMG3IDC_BUTTON9(m); });
  BindCommand(110, [this](TMessage& m) { RTDIALG_KEYMG3IDC_BUTTON10(m); });
  BindCommand(120, [this](TMessage& m) { RTDIALG_KEYMG3IDC_BUTTON11(m); });
}

void PVDIALG_KEYMG3Dlg::SetupWindow() {
  PVDialog::SetupWindow();
  hThisBox = HWindow;
}

void PVDIALG_KEYMG3Dlg::Open(PVDialog* dialog) { GetModule()->ExecDialog(dialog); }

void PVDIALG_KEYMG3Dlg::RunAtOnce(TMessage& message, const char* switchString, int16_t pipe) {
  if (message.notifyCode != 0) return;
  TheArgs = switchString;
  TheArgs += spce;
  SetPanelCommandParameters(pipe);
  TheText.clear();
  TheText1.clear();
  RunPgpJob();
}

void PVDIALG_KEYMG3Dlg::RTDIALG_KEYMG3IDC_BUTTON1(TMessage& m) { RunAtOnce(m, " -kg", 0); }
void PVDIALG_KEYMG3Dlg::RTDIALG_KEYMG3IDC_BUTTON2(TMessage& m) {
  if (m.notifyCode == 0) Open(new PVSD_AddKey3Dlg(this, 1200));
}
void PVDIALG_KEYMG3Dlg::RTDIALG_KEYMG3IDC_BUTTON3(TMessage& m) {
  if (m.notifyCode == 0) Open(new PVDL_KeyExtrDlg(this, 1400));
}
void PVDIALG_KEYMG3Dlg::RTDIALG_KEYMG3IDC_BUTTON4(TMessage& m) {
  if (m.notifyCode == 0) Open(new PVDL_KeyViewDlg(this, 1500));
}
void PVDIALG_KEYMG3Dlg::RTDIALG_KEYMG3IDC_BUTTON5(TMessage& m) {
  if (m.notifyCode == 0) Open(new PVDL_KeyFingrDlg(this, 1600));
}
void PVDIALG_KEYMG3Dlg::RTDIALG_KEYMG3IDC_BUTTON6(TMessage& m) { RunAtOnce(m, " -kc", 1); }
void PVDIALG_KEYMG3Dlg::RTDIALG_KEYMG3IDC_BUTTON7(TMessage& m) {
  if (m.notifyCode == 0) Open(new PVDL_KeyEditDlg(this, 1700));
}
void PVDIALG_KEYMG3Dlg::RTDIALG_KEYMG3IDC_BUTTON8(TMessage& m) {
  if (m.notifyCode == 0) Open(new PVSD_KeyRmvDlg(this, 1800));
}
void PVDIALG_KEYMG3Dlg::RTDIALG_KEYMG3IDC_BUTTON9(TMessage& m) {
  if (m.notifyCode == 0) Open(new PVDL_KeyCertDlg(this, 1300));
}
void PVDIALG_KEYMG3Dlg::RTDIALG_KEYMG3IDC_BUTTON10(TMessage& m) {
  if (m.notifyCode == 0) Open(new PVSD_KeyDelSigDlg(this, 1900));
}
void PVDIALG_KEYMG3Dlg::RTDIALG_KEYMG3IDC_BUTTON11(TMessage& m) {
  if (m.notifyCode == 0) Open(new PVDL_KeyKillDlg(this, 2000));
}

// The listing is the home directory's, whichever directory a file chooser
// has made current since: a "pgpkeys.tab" elsewhere is not the program's.
void PVDIALG_KEYMG3Dlg::Cancel(TMessage& message) {
  if (message.notifyCode != 0) return;
  if (MyUpdateStatus == 1) {
    dos::remove(home_dir + "/" + kListingFile);
    myUpdate();
  }
  MyUpdateStatus = 0;
  PVDialog::Cancel(message);
}
