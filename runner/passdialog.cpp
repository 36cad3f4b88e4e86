#include "passdialog.h"

#include "myfuncs.h"
#include "settings/settings.h"

namespace {

// The edits accept 80 characters (letters, of up to 4 bytes each), and every
// one typed is used: a passphrase cut short would leave the files encrypted
// with a phrase the user never typed.
constexpr unsigned kPassphraseField = 81;

// Reads a passphrase field whole into `into`, leaving no other copy behind.
void ReadSecret(const TEdit& edit, std::string& into) {
  const std::size_t capacity = static_cast<std::size_t>(edit.GetTextLen()) + 1;
  std::string typed = edit.GetText(capacity);
  WipeText(into);
  into.reserve(capacity);
  into.assign(typed);
  WipeText(typed);
}

}  // namespace

PVPassphraseDialog::PVPassphraseDialog(TWindow* parent, int resourceId)
    : PVDialog(parent, resourceId),
      passphrase(new TEdit(this, 128, kPassphraseField)),
      passphraseAgain(new TEdit(this, 103, kPassphraseField)) {}

void PVPassphraseDialog::SetupWindow() {
  PVDialog::SetupWindow();
  hThisBox = HWindow;
}

void PVPassphraseDialog::Cancel(TMessage& message) {
  if (message.notifyCode != 0) return;
  PVDialog::Cancel(message);
}

bool PVPassphraseDialog::CanClose() {
  if (running_) return false;
  WipeFields();
  return true;
}

void PVPassphraseDialog::ReadPassphrases() {
  ReadSecret(*passphrase, pPhrase1);
  ReadSecret(*passphraseAgain, pPhrase2);
}

void PVPassphraseDialog::WipeFields() {
  for (TEdit* field : {passphrase, passphraseAgain})
    if (field->HasWindow()) field->SetText(std::string());
  WipeText(pPhrase1);
  WipeText(pPhrase2);
}
