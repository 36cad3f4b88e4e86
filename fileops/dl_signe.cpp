#include "dl_signe.h"

#include "browse.h"
#include "dlg4name.h"
#include "runner/myfuncs.h"
#include "settings/settings.h"

namespace {

// Texts that name a file or a key are read whole, up to the platform's limit.
constexpr unsigned kFieldLength = kMaxNameLength + 1;

// An optional text field counts only with more than 2 characters.
constexpr std::size_t kShortestOwnUserId = 3;

}  // namespace

PVDL_SIGNEDE3Dlg::PVDL_SIGNEDE3Dlg(TWindow* parent, int resourceId)
    : PVDialog(parent, resourceId),
      fileName(new TEdit(this, 124, kFieldLength)),
      recipients(new TEdit(this, 128, kFieldLength)),
      ownUserId(new TEdit(this, 103, kFieldLength)) {
  BindCommand(127, [this](TMessage& message) { RTDL_SIGNEDE3IDC_BUTTON1(message); });
  BindCommand(126, [this](TMessage& message) { RTDL_SIGNEDE3IDC_BUTTON2(message); });
}

void PVDL_SIGNEDE3Dlg::SetupWindow() {
  PVDialog::SetupWindow();
  hThisBox = HWindow;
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
  if (lockout == 1) {
    armor_version = 0;
    version_byte = 0;
  }
  TheArgs = " -es";
  if (Wipe == 1) TheArgs += "w";
  if (TextMode == 1) TheArgs += "t";
  if (Armor == 1) TheArgs += "a";
  if (EyesOnly == 1) TheArgs += "m";
  if (DetachSigF == 1) TheArgs += "b";
  TheArgs += spce;

  mp1 = KeepBinary;
  mp2 = verbose;
  mp3 = showpass;
  mp4 = Armor == 1 ? armor_version : 0;
  mp5 = version_byte;
  mp6 = 0;
  mp7 = 0;

  TheText = fileName->GetText(kFieldLength);
  TheText1 = recipients->GetText(kFieldLength);
  const std::string ownId = ownUserId->GetText(kFieldLength);
  if (ownId.size() >= kShortestOwnUserId) TheText1 += " -u " + ownId;

  MyPGPExec(TheArgs, TheText, TheText1, mp1, mp2, mp3, mp4, mp5, mp6, mp7);
  PVDialog::Ok(message);
}

void PVDL_SIGNEDE3Dlg::Cancel(TMessage& message) {
  if (message.notifyCode != 0) return;
  PVDialog::Cancel(message);
}
