// What the two dialogs that take a directory's passphrase twice have in
// common (directory encryption, dialog 3000; directory restore, 3100): the
// passphrase edits 128 and 103, each read whole into pPhrase1 and pPhrase2
// (every character typed counts, up to the fields' 80), the program held
// undumpable while the dialog is open, the fields and buffers wiped after
// each run and whenever the dialog closes, Cancel, and no closing while a
// run goes on. (The edit controls' own earlier copies of what was typed are
// freed by the toolkit, not overwritten; the program stays undumpable while
// the dialog is open.)
#pragma once

#include "platform/pvplus/pvplus.h"
#include "runner/secret.h"

class PVPassphraseDialog : public PVDialog {
 public:
  PVPassphraseDialog(TWindow* parent, int resourceId);

  // Records the dialog as the one the runner serves.
  void SetupWindow() override;
  void Cancel(TMessage& message) override;
  // However the dialog ends, the passphrase fields are emptied first.
  bool CanClose() override;

 protected:
  // Reads both fields into pPhrase1 and pPhrase2, leaving no other copy.
  void ReadPassphrases();
  void WipeFields();

  TEdit* passphrase;
  TEdit* passphraseAgain;
  bool running_ = false;

 private:
  SecretHeld secret_;
};
