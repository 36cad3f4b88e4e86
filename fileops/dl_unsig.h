// Unsigned encryption, dialog 500: the file to encrypt (Browse fills it) and
// the recipients' user IDs, typed or picked from the key listing with
// ListNames. Ok runs "PGP.EXE -e<letters> file recipients" once and closes
// the dialog; no pass phrase is asked, only public keys are used.
#pragma once

#include "fileop.h"

class PVDL_UNSIGNED3Dlg : public PVFileOpDialog {
 public:
  PVDL_UNSIGNED3Dlg(TWindow* parent, int resourceId);

  void RTDL_UNSIGNED3IDC_BUTTON2(TMessage& message);  // ListNames
  void RTDL_UNSIGNED3IDC_BUTTON1(TMessage& message);  // Browse
  void Ok(TMessage& message) override;

 private:
  TEdit* fileName;
  TEdit* recipients;
};
