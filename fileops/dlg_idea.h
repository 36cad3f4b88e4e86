// Conventional encryption, dialog 600: the file to encrypt (Browse fills
// it). Ok runs "PGP.EXE -c<letters> file" once and closes the dialog; PGP
// asks for the pass phrase, twice, in its console window.
#pragma once

#include "fileop.h"

class PVDLG_IDEA3Dlg : public PVFileOpDialog {
 public:
  PVDLG_IDEA3Dlg(TWindow* parent, int resourceId);

  void RTDLG_IDEA3IDC_BUTTON1(TMessage& message);  // Browse
  void Ok(TMessage& message) override;

 private:
  TEdit* fileName;
};
