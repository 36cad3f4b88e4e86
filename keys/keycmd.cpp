#include "keycmd.h"

#include "dialg_ke.h"
#include "runner/batchquote.h"
#include "runner/myfuncs.h"
#include "settings/settings.h"

namespace {

// Texts that name a file or a key are read whole, up to the platform's limit.
constexpr unsigned kFieldLength = kMaxNameLength + 1;

// An optional text field counts only with more than 2 characters.
constexpr std::size_t kShortestOptional = 3;

}  // namespace

PVKeyCommandDlg::PVKeyCommandDlg(TWindow* parent, int resourceId, const KeyCommandForm& form)
    : PVDialog(parent, resourceId), form_(form) {
  for (int id : {form.userIdField, form.secondField, form.keyringField})
    if (id != 0) fields_.push_back(new TEdit(this, id, kFieldLength));
}

TEdit& PVKeyCommandDlg::Field(int id) {
  for (TEdit* field : fields_)
    if (field->GetId() == id) return *field;
  return *fields_.front();
}

void PVKeyCommandDlg::SetupWindow() {
  PVDialog::SetupWindow();
  hThisBox = HWindow;
}

void PVKeyCommandDlg::Ok(TMessage& message) {
  if (message.notifyCode != 0) return;
  TheArgs = form_.switchString;
  if (form_.armorLetter && Armor == 1) TheArgs += "a";
  TheArgs += spce;

  mp1 = 0;
  mp2 = verbose;
  mp3 = showpass;
  mp4 = 0;
  mp5 = 0;
  mp6 = 0;
  mp7 = form_.pipe;

  TheText = Field(form_.userIdField).GetText(kFieldLength);
  TheText1.clear();
  // Each field is one word; one with double quotes of its own is passed as
  // typed, its quotes grouping words as on a command line.
  if (form_.secondField != 0) {
    const std::string second = Field(form_.secondField).GetText(kFieldLength);
    if (form_.signerRule && second.size() >= kShortestOptional) mp6 = 1;
    TheText1 = OneWordOf(second).value_or(second);
  }
  if (form_.keyringField != 0) {
    TheText2 = Field(form_.keyringField).GetText(kFieldLength);
    if (TheText2.size() >= kShortestOptional)
      TheText1 += spce + OneWordOf(TheText2).value_or(TheText2);
  }

  MyPGPExec(TheArgs, TheText, TheText1, mp1, mp2, mp3, mp4, mp5, mp6, mp7);
  if (form_.changesKeyring) MyUpdateStatus = 1;
  PVDialog::Ok(message);
}

void PVKeyCommandDlg::Cancel(TMessage& message) {
  if (message.notifyCode != 0) return;
  PVDialog::Cancel(message);
}
