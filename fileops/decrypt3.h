// Decryption, dialog 800, opened by the toolbar's Decrypt button: the file
// to decrypt or whose signature to check (Browse fills it) and, optionally,
// a name for the output. Ok runs "PGP.EXE -<letters> file -o output" once
// and closes the dialog.
//
// The job runs in the current directory, which after a Browse is the chosen
// file's directory: the batch is made there, PGP writes its output there,
// and the directory stays current afterwards.
//
// The output name is kept whole and stays one argument, blanks included;
// one of 1 or 2 characters is ignored. A name the batch cannot carry as it
// was typed is refused with a message, and nothing runs: one holding a
// double quote (the batch's quotes group words) here, the dialog staying
// open to change it; one beyond the platform's path limit by the runner,
// after which the dialog closes as after any run.
//
// A directory in the file field (typed, or chosen with Browse, which offers
// directories as well as files) is restored instead: Ok opens dialog 3100
// for its passphrase, and the files directory encryption made there are
// decrypted back to their names (BulkRestore, runner/myfuncs.h). Once a
// restore ran, dialog 800 closes; one that did not leaves it open.
#pragma once

#include "fileop.h"
#include "runner/passdialog.h"

class PVDECRYPT3Dlg : public PVFileOpDialog {
 public:
  PVDECRYPT3Dlg(TWindow* parent, int resourceId);

  void RTDECRYPT3IDC_BUTTON1(TMessage& message);  // Browse
  void Ok(TMessage& message) override;

 private:
  TEdit* fileName;
  TEdit* outputName;
};

// Directory restore, dialog 3100 (modal, over dialog 800): the passphrase
// the directory PathName was encrypted with, typed twice, or both fields
// left empty to take it from the directory's "passwd.pgp" with the user's
// own key. Ok checks the entries ("Passphrase mismatch.  Please try
// again." when they differ: every character typed counts) and runs the
// restore; a run that did not take place (said why) keeps the dialog open
// with its fields, one that did ends with its closing message and closes
// the dialog with 1. The passphrase is held and wiped as PVPassphraseDialog
// says. A second Ok while a run goes on is refused.
class PVDIRREST3Dlg : public PVPassphraseDialog {
 public:
  using PVPassphraseDialog::PVPassphraseDialog;

  void Ok(TMessage& message) override;
};
