#include "dialog_e.h"

#include "dl_signe.h"
#include "dl_unsig.h"
#include "dlg_idea.h"
#include "plain_dl.h"
#include "settings/settings.h"

PVDIALOG_ENCRPT3Dlg::PVDIALOG_ENCRPT3Dlg(TWindow* parent, int resourceId)
    : PVDialog(parent, resourceId) {
  BindCommand(127, [this](TMessage& message) { RTDIALOG_ENCRPT3IDC_BUTTON1(message); });
  BindCommand(126, [this](TMessage& message) { RTDIALOG_ENCRPT3IDC_BUTTON2(message); });
  BindCommand(130, [this](TMessage& message) { RTDIALOG_ENCRPT3IDC_BUTTON3(message); });
  BindCommand(134, [this](TMessage& message) { RTDIALOG_ENCRPT3IDC_BUTTON4(message); });
}

void PVDIALOG_ENCRPT3Dlg::RTDIALOG_ENCRPT3IDC_BUTTON1(TMessage& message) {
  if (message.notifyCode != 0) return;
  GetModule()->ExecDialog(new PVDL_SIGNEDE3Dlg(this, 400));
}

void PVDIALOG_ENCRPT3Dlg::RTDIALOG_ENCRPT3IDC_BUTTON2(TMessage& message) {
  if (message.notifyCode != 0) return;
  GetModule()->ExecDialog(new PVDL_UNSIGNED3Dlg(this, 500));
}

void PVDIALOG_ENCRPT3Dlg::RTDIALOG_ENCRPT3IDC_BUTTON3(TMessage& message) {
  if (message.notifyCode != 0) return;
  GetModule()->ExecDialog(new PVDLG_IDEA3Dlg(this, 600));
}

// Sign-only clear-signs only in text mode with ASCII armour (without armour
// the signed file is binary); without both a notice says so first, and the
// dialog opens all the same.
void PVDIALOG_ENCRPT3Dlg::RTDIALOG_ENCRPT3IDC_BUTTON4(TMessage& message) {
  if (message.notifyCode != 0) return;
  if (TextMode != 1 || Armor != 1)
    MessageBox(nullptr,
               "If you want to clearsign, please set Text Mode and ASCII Armor on in Prefs.",
               "Notice", MB_OK | MB_ICONINFORMATION);
  GetModule()->ExecDialog(new PVPLAIN_DLG3Dlg(this, 700));
}

void PVDIALOG_ENCRPT3Dlg::Cancel(TMessage& message) {
  if (message.notifyCode != 0) return;
  PVDialog::Cancel(message);
}
