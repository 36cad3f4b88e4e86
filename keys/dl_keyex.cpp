#include "dl_keyex.h"

#include "fileops/dlg2name.h"

PVDL_KeyExtrDlg::PVDL_KeyExtrDlg(TWindow* parent, int resourceId)
    : PVKeyCommandDlg(parent, resourceId,
                      KeyCommandForm{.switchString = " -kx",
                                     .userIdField = 124,
                                     .secondField = 128,
                                     .keyringField = 103,
                                     .armorLetter = true}) {
  BindCommand(127, [this](TMessage& message) { RTDL_KeyExtrIDC_BUTTON1(message); });
}

void PVDL_KeyExtrDlg::RTDL_KeyExtrIDC_BUTTON1(TMessage& message) {
  if (message.notifyCode != 0) return;
  PickKeyIdInto(new PVDLg2NameListDlg(this, 2300), Field(124));
}
