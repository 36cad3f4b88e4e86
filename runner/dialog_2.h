// Multi-file encryption, dialog 3000 (modeless): a directory and a
// passphrase typed twice; Ok encrypts every plain file of the directory
// with that passphrase (BulkEncrypt, myfuncs.h).
//
// Ok checks the entries first: passphrases that differ (every character
// typed counts, letter case included) give "Passphrase mismatch.
// Please try again."; then a directory or passphrase of fewer than 2
// characters gives "No data entered! Exiting from Bulk Encrypt!". Either
// way the dialog stays open as it is. A run that could not start (no full
// path, no such directory, no plain files, an earlier run's passphrase
// file) leaves it open too, after its message; a run that took place ends
// with a message of what was encrypted, skipped or failed, and the dialog
// closes. A second Ok while a run goes on is refused.
//
// The passphrase is held and wiped as PVPassphraseDialog says.
#pragma once

#include "runner/passdialog.h"

class PVDIALOG_2Dlg : public PVPassphraseDialog {
 public:
  PVDIALOG_2Dlg(TWindow* parent, int resourceId);

  // Records the dialog as the one the runner serves and shows PathName.
  void SetupWindow() override;
  void Ok(TMessage& message) override;

 private:
  TEdit* directory;
};

// Toolbar button 122's work: an empty PathName, then dialog 3000, modeless,
// with `parent` as its parent.
void OpenDirectoryEncryption(TWindow* parent);
