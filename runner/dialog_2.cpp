#include "dialog_2.h"

#include "myfuncs.h"
#include "settings/settings.h"

namespace {

constexpr unsigned kDirectoryField = kMaxNameLength + 1;
// Fewer characters than this count as nothing entered.
constexpr std::size_t kShortest = 2;

struct EntryError {
  const char* text = nullptr;  // none: the entries may be used
  const char* caption = nullptr;
  unsigned icon = MB_OK;
  unsigned beep = MB_OK;  // the mismatch sounds the default beep, "no data" the stop beep
};

// The mismatch comes first: one empty and one filled entry are a mismatch,
// two equal one-character entries are "no data".
EntryError CheckEntries() {
  if (pPhrase1 != pPhrase2)
    return {"Passphrase mismatch.  Please try again.", "Entry Error", MB_ICONEXCLAMATION, MB_OK};
  if (PathName.size() < kShortest || pPhrase1.size() < kShortest || pPhrase2.size() < kShortest)
    return {"No data entered! Exiting from Bulk Encrypt!", "Data Entry Error", MB_ICONSTOP,
            MB_ICONSTOP};
  return {};
}

}  // namespace

PVDIALOG_2Dlg::PVDIALOG_2Dlg(TWindow* parent, int resourceId)
    : PVPassphraseDialog(parent, resourceId), directory(new TEdit(this, 124, kDirectoryField)) {}

void PVDIALOG_2Dlg::SetupWindow() {
  PVPassphraseDialog::SetupWindow();
  directory->SetText(PathName);
}

void PVDIALOG_2Dlg::Ok(TMessage& message) {
  if (message.notifyCode != 0) return;
  if (running_) {
    MessageBox(HWindow, "The directory is being encrypted. Wait until that run is done.",
               "Tavrin(tm) 3.1 - Multi-file Encryption", MB_OK | MB_ICONINFORMATION);
    return;
  }
  PathName = directory->GetText(kDirectoryField);
  ReadPassphrases();
  if (const EntryError error = CheckEntries(); error.text) {
    MessageBeep(error.beep);
    MessageBox(nullptr, error.text, error.caption, MB_OK | error.icon);
    WipeText(pPhrase1);
    WipeText(pPhrase2);
    return;
  }
  MessageBox(nullptr, "Please wait while program encrypts.  This may take some time. Thank you.",
             "", MB_OK);
  running_ = true;
  const DirectoryEncryption run = BulkEncrypt();
  running_ = false;
  if (!run.ran) return;  // said why; the fields stay for a correction
  WipeFields();
  MessageBox(nullptr, run.message, "", MB_OK);
  PVDialog::Ok(message);
}

void OpenDirectoryEncryption(TWindow* parent) {
  PathName.clear();
  auto* dialog = GetModule()->MakeWindow(new PVDIALOG_2Dlg(parent, 3000));
  if (dialog) dialog->Show(SW_SHOWNORMAL);
}
