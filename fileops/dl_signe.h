// Signed encryption, dialog 400: the file to encrypt (Browse fills it), the
// recipients' user IDs (ListNames picks one from the key listing) and,
// optionally, the user's own user ID to sign with. Ok runs
// "PGP.EXE -es<letters> file recipients -u own" once and closes the dialog.
#pragma once

#include "fileop.h"

class PVDL_SIGNEDE3Dlg : public PVFileOpDialog {
 public:
  PVDL_SIGNEDE3Dlg(TWindow* parent, int resourceId);

  void RTDL_SIGNEDE3IDC_BUTTON1(TMessage& message);  // Browse
  void RTDL_SIGNEDE3IDC_BUTTON2(TMessage& message);  // ListNames
  void Ok(TMessage& message) override;

 private:
  TEdit* fileName;
  TEdit* recipients;
  TEdit* ownUserId;
};
