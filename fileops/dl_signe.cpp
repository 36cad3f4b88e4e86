#include "dl_signe.h"

#include "browse.h"
#include "dlg4name.h"
#include "runner/myfuncs.h"

PVDL_SIGNEDE3Dlg::PVDL_SIGNEDE3Dlg(TWindow* parent, int resourceId)
    : PVFileOpDialog(parent, resourceId),
      fileName(new TEdit(this, 124, kNameFieldLength)),
      recipients(new TEdit(this, 128, kNameFieldLength)),
      ownUserId(new TEdit(this, 103, kNameFieldLength)) {
  BindCommand(127, [this](TMessage& message) { RTDL_SIGNEDE3IDC_BUTTON1(message); });
  BindCommand(126, [this](TMessage& message) { RTDL_SIGNEDE3IDC_BUTTON2(message); });
}

void PVDL_SIGNEDE3Dlg::RTDL_SIGNEDE3IDC_BUTTON1(TMessage& message) {
  if (message.notifyCode != 0) return;
  BrowseForFile(*this, *fileName, "Get File Name To Encrypt", kPlainFileFilters);
}

void PVDL_SIGNEDE3Dlg::RTDL_SIGNEDE3IDC_BUTTON2(TMessage& message) {
  if (message.notifyCode != 0) return;
  PickKeyIdInto(new PVDLg4NameListDlg(this, 2800), *recipients);
}

void PVDL_SIGNEDE3Dlg::Ok(TMessage& message) {
  if (message.notifyCode != 0) return;
  if (RefusedInputFile(*this, ReadWhole(*fileName))) return;
  ResetLockedOutOptions();
  TheArgs =
      " -es" +
      Letters({{Wipe, "w"}, {TextMode, "t"}, {Armor, "a"}, {EyesOnly, "m"}, {DetachSigF, "b"}}) +
      spce;
  SetEncryptionParameters();
  TheText = ReadWhole(*fileName);
  TheText1 = ReadWhole(*recipients) + OwnUserIdArgument(ReadWhole(*ownUserId));
  RunPgpJob();
  PVDialog::Ok(message);
}
