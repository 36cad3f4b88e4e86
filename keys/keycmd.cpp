#include "keycmd.h"

#include "dialg_ke.h"
#include "fileops/fileop.h"
#include "runner/batchquote.h"
#include "runner/myfuncs.h"
#include "settings/settings.h"

namespace {

// Texts that name a file or a key are read whole, up to the platform's limit.
constexpr unsigned kFieldLength = kMaxNameLength + 1;

// A user ID that pgp would read as an option or a setting.
bool LooksLikeOption(const std::string& text) {
  return !text.empty() && (text.front() == '-' || text.front() == '+');
}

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

  // Each field reaches pgp as exactly one argument, whatever it holds: a
  // file or a keyring as a file ("./-name" for one beginning with "-" or
  // "+"), a user ID as typed, after "--" when one would read as an option.
  // An empty field adds its blank and no argument.
  TheText = Field(form_.userIdField).GetText(kFieldLength);
  std::vector<std::string> own;   // "-u" and the signer's own user ID
  std::vector<std::string> rest;  // the arguments after the first
  bool optionLike = !form_.firstIsFile && LooksLikeOption(TheText);
  TheText1.clear();
  if (form_.secondField != 0) {
    TheText1 = Field(form_.secondField).GetText(kFieldLength);
    if (!form_.signerRule) {
      rest.push_back(AsFileArgument(TheText1));
    } else if (IsGiven(TheText1)) {
      own = {"-u", TheText1};
    } else {
      rest.push_back(TheText1);
      optionLike = optionLike || LooksLikeOption(TheText1);
    }
  } else {
    rest.push_back(std::string());
  }
  if (form_.keyringField != 0) {
    TheText2 = Field(form_.keyringField).GetText(kFieldLength);
    if (IsGiven(TheText2)) rest.push_back(AsFileArgument(TheText2));
  }
  const std::string first = form_.firstIsFile ? AsFileArgument(TheText) : TheText;
  std::vector<std::string> words;
  if (optionLike) {
    words = own;
    words.push_back("--");
    words.push_back(first);
  } else {
    words.push_back(first);
    words.insert(words.end(), own.begin(), own.end());
  }
  words.insert(words.end(), rest.begin(), rest.end());

  SetKeyCommandParameters(own.empty() ? 0 : 1, form_.pipe);
  RunPgpJob(words);
  if (form_.changesKeyring) MyUpdateStatus = 1;
  PVDialog::Ok(message);
}

void PVKeyCommandDlg::Cancel(TMessage& message) {
  if (message.notifyCode != 0) return;
  PVDialog::Cancel(message);
}
