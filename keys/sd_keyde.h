// Remove selected signatures, dialog 1900: the user ID (the upper field,
// control 128) and an optional keyring (the lower one, control 124). Ok
// runs "PGP.EXE -krs userid keyring".
#pragma once

#include "keycmd.h"

class PVSD_KeyDelSigDlg : public PVKeyCommandDlg {
 public:
  PVSD_KeyDelSigDlg(TWindow* parent, int resourceId);
};
