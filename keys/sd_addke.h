// Add a key to the keyring, dialog 1200: the key file (Browse chooses it)
// and an optional keyring. Ok runs "PGP.EXE -ka keyfile keyring".
#pragma once

#include "keycmd.h"

class PVSD_AddKey3Dlg : public PVKeyCommandDlg {
 public:
  PVSD_AddKey3Dlg(TWindow* parent, int resourceId);
  void RTSD_AddKey3IDC_BUTTON1(TMessage& message);  // Browse
};
