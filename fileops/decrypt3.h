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
#pragma once

#include "fileop.h"

class PVDECRYPT3Dlg : public PVFileOpDialog {
 public:
  PVDECRYPT3Dlg(TWindow* parent, int resourceId);

  void RTDECRYPT3IDC_BUTTON1(TMessage& message);  // Browse
  void Ok(TMessage& message) override;

 private:
  TEdit* fileName;
  TEdit* outputName;
};
