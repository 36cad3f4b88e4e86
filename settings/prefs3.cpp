#include "prefs3.h"

#include "settings/launch.h"
#include "settings/pgp26ui3.h"
#include "settings/settings.h"

PVPrefs3Dlg::PVPrefs3Dlg(TWindow* parent, int resourceId)
    : PVDialog(parent, resourceId),
      boxes_{{{new TBCheckBox(this, 102), &Armor},
              {new TBCheckBox(this, 135), &verbose},
              {new TBCheckBox(this, 136), &TextMode},
              {new TBCheckBox(this, 137), &KeepBinary},
              {new TBCheckBox(this, 106), &showpass},
              {new TBCheckBox(this, 107), &Wipe},
              {new TBCheckBox(this, 108), &DetachSigF},
              {new TBCheckBox(this, 109), &EyesOnly},
              {new TBCheckBox(this, 110), &SigIntact},
              {new TBCheckBox(this, 111), &KeepFile},
              {new TBCheckBox(this, 112), &DebugStatus}}} {
  BindCommand(127, [this](TMessage& message) { RTPrefs3IDC_BUTTON1(message); });
  BindCommand(130, [this](TMessage& message) { RTPrefs3IDC_BUTTON3(message); });
  BindCommand(126, [this](TMessage& message) { RTPrefs3IDC_BUTTON2(message); });
}

void PVPrefs3Dlg::SetupWindow() {
  PVDialog::SetupWindow();
  for (const OptionBox& entry : boxes_) {
    if (*entry.option == 1) entry.box->Check();
  }
}

void PVPrefs3Dlg::TakeBoxes() {
  for (const OptionBox& entry : boxes_) *entry.option = entry.box->GetCheck() == BF_CHECKED ? 1 : 0;
}

void PVPrefs3Dlg::Ok(TMessage& message) {
  if (message.notifyCode != 0) return;
  TakeBoxes();
  PVDialog::Ok(message);
}

void PVPrefs3Dlg::Cancel(TMessage& message) {
  if (message.notifyCode != 0) return;
  PVDialog::Cancel(message);
}

void PVPrefs3Dlg::RTPrefs3IDC_BUTTON1(TMessage& message) {
  if (message.notifyCode != 0) return;
  if (lockout == 1) {
    // The marker is looked for once, at start-up: the message says where to
    // put it and that a new start is needed.
    MessageBox(nullptr,
               "You have not configured for a European version of PGP(tm), this feature is "
               "not implemented.\n\nTo enable the European options, create an empty file "
               "named \"pgp30ui.inf\" in the directory velk30 was started in (" +
                   home_dir + "), then start velk30 again.",
               "Check Configuration", MB_OK | MB_ICONINFORMATION);
    return;
  }
  GetModule()->ExecDialog(new PVpgp26ui3Dlg(this, 1000));
}

void PVPrefs3Dlg::RTPrefs3IDC_BUTTON3(TMessage& message) {
  if (message.notifyCode != 0) return;
  GetModule()->ExecDialog(new PVLaunchDlg(this, 2900));
}

void PVPrefs3Dlg::RTPrefs3IDC_BUTTON2(TMessage& message) {
  if (message.notifyCode != 0) return;
  TakeBoxes();
  SaveSettings();
}
