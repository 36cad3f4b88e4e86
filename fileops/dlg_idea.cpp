#include "dlg_idea.h"

#include "browse.h"
#include "runner/myfuncs.h"

PVDLG_IDEA3Dlg::PVDLG_IDEA3Dlg(TWindow* parent, int resourceId)
    : PVFileOpDialog(parent, resourceId), fileName(new TEdit(this, 124, kNameFieldLength)) {
  BindCommand(127, [this](TMessage& message) { RTDLG_IDEA3IDC_BUTTON1(message); });
}

void PVDLG_IDEA3Dlg::RTDLG_IDEA3IDC_BUTTON1(TMessage& message) {
  if (message.notifyCode != 0) return;
  BrowseForFile(*this, *fileName, "Get File Name To Encrypt", kPlainFileFilters);
}

// A detached signature means nothing without a signature: no "b" here. The
// user-ID argument is always empty, whatever an earlier dialog left in it.
void PVDLG_IDEA3Dlg::Ok(TMessage& message) {
  if (message.notifyCode != 0) return;
  if (RefusedInputFile(*this, ReadWhole(*fileName))) return;
  ResetLockedOutOptions();
  TheArgs = " -c" + Letters({{Wipe, "w"}, {TextMode, "t"}, {Armor, "a"}, {EyesOnly, "m"}}) + spce;
  SetEncryptionParameters();
  TheText = ReadWhole(*fileName);
  TheText1.clear();
  RunPgpJob();
  PVDialog::Ok(message);
}
