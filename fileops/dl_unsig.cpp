#include "dl_unsig.h"

#include "browse.h"
#include "dlgnname.h"
#include "runner/myfuncs.h"

PVDL_UNSIGNED3Dlg::PVDL_UNSIGNED3Dlg(TWindow* parent, int resourceId)
    : PVFileOpDialog(parent, resourceId),
      fileName(new TEdit(this, 124, kNameFieldLength)),
      recipients(new TEdit(this, 128, kNameFieldLength)) {
  BindCommand(126, [this](TMessage& message) { RTDL_UNSIGNED3IDC_BUTTON2(message); });
  BindCommand(127, [this](TMessage& message) { RTDL_UNSIGNED3IDC_BUTTON1(message); });
}

// A pick replaces what the recipients field held.
void PVDL_UNSIGNED3Dlg::RTDL_UNSIGNED3IDC_BUTTON2(TMessage& message) {
  if (message.notifyCode != 0) return;
  PickKeyIdInto(new PVDLgnNameListDlg(this, 2200), *recipients);
}

void PVDL_UNSIGNED3Dlg::RTDL_UNSIGNED3IDC_BUTTON1(TMessage& message) {
  if (message.notifyCode != 0) return;
  BrowseForFile(*this, *fileName, "Get File Name To Encrypt", kPlainFileFilters);
}

void PVDL_UNSIGNED3Dlg::Ok(TMessage& message) {
  if (message.notifyCode != 0) return;
  if (RefusedInputFile(*this, ReadWhole(*fileName))) return;
  ResetLockedOutOptions();
  TheArgs =
      " -e" +
      Letters({{Wipe, "w"}, {TextMode, "t"}, {Armor, "a"}, {EyesOnly, "m"}, {DetachSigF, "b"}}) +
      spce;
  SetEncryptionParameters();
  TheText = ReadWhole(*fileName);
  TheText1 = ReadWhole(*recipients);
  RunPgpJob();
  PVDialog::Ok(message);
}
