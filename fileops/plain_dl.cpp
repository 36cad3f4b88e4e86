#include "plain_dl.h"

#include "browse.h"
#include "runner/myfuncs.h"

PVPLAIN_DLG3Dlg::PVPLAIN_DLG3Dlg(TWindow* parent, int resourceId)
    : PVFileOpDialog(parent, resourceId),
      fileName(new TEdit(this, 124, kNameFieldLength)),
      ownUserId(new TEdit(this, 128, kNameFieldLength)) {
  BindCommand(127, [this](TMessage& message) { RTPLAIN_DLG3IDC_BUTTON1(message); });
}

void PVPLAIN_DLG3Dlg::RTPLAIN_DLG3IDC_BUTTON1(TMessage& message) {
  if (message.notifyCode != 0) return;
  BrowseForFile(*this, *fileName, "Get File To Sign", kPlainFileFilters);
}

// Text mode asks for a clear signature too. Nothing is encrypted, so there
// is no "m"; a binary output is PGP's own choice, so KeepBinary is not
// passed; the armour version is passed even without armour.
void PVPLAIN_DLG3Dlg::Ok(TMessage& message) {
  if (message.notifyCode != 0) return;
  if (RefusedInputFile(*this, ReadWhole(*fileName))) return;
  ResetLockedOutOptions();
  TheArgs = " -s" +
            Letters({{Wipe, "w"}, {DetachSigF, "b"}, {Armor, "a"}, {TextMode, "t +clearsig=on"}}) +
            spce;
  SetSignOnlyParameters();
  TheText = ReadWhole(*fileName);
  TheText2 = ReadWhole(*ownUserId);
  TheText1 = OwnUserIdArgument(TheText2);
  RunPgpJob();
  PVDialog::Ok(message);
}
