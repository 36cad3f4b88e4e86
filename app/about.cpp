#include "about.h"

PVABOUTDlg::PVABOUTDlg(TWindow* parent, int resourceId) : PVDialog(parent, resourceId) {
  BindCommand(101, [this](TMessage& message) { RTABOUTIDC_PVICON1(message); });
}

void PVABOUTDlg::Ok(TMessage& message) {
  if (message.notifyCode != 0) return;
  PVDialog::Ok(message);
}

void PVABOUTDlg::RTABOUTIDC_PVICON1(TMessage&) {}
