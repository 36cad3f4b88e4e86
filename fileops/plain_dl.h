// Sign-only, dialog 700: the file to sign (Browse fills it) and, optionally,
// the user's own user ID to sign with. Ok runs "PGP.EXE -s<letters> file
// -u own" once and closes the dialog; with text mode on, PGP clear-signs.
#pragma once

#include "fileop.h"

class PVPLAIN_DLG3Dlg : public PVFileOpDialog {
 public:
  PVPLAIN_DLG3Dlg(TWindow* parent, int resourceId);

  void RTPLAIN_DLG3IDC_BUTTON1(TMessage& message);  // Browse
  void Ok(TMessage& message) override;

 private:
  TEdit* fileName;
  TEdit* ownUserId;
};
