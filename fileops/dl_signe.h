// Signed encryption, dialog 400: the file to encrypt (Browse fills it), the
// recipients' user IDs (ListNames picks one from the key listing) and,
// optionally, the user's own user ID to sign with. Ok runs
// "PGP.EXE -es<letters> file recipients -u own" once and closes the dialog.
#pragma once

#include "platform/pvplus/pvplus.h"

class PVDL_SIGNEDE3Dlg : public PVDialog {
 public:
  PVDL_SIGNEDE3Dlg(TWindow* parent, int resourceId);

  // Records the dialog as the one the runner's message pump serves.
  void SetupWindow() override;
  void RTDL_SIGNEDE3IDC_BUTTON1(TMessage& message);  // Browse
  void RTDL_SIGNEDE3IDC_BUTTON2(TMessage& message);  // ListNames
  void Ok(TMessage& message) override;
  void Cancel(TMessage& message) override;

 private:
  TEdit* fileName;
  TEdit* recipients;
  TEdit* ownUserId;
};
