// Remove a key or user ID, dialog 1800: the user ID and an optional
// keyring. Ok runs "PGP.EXE -kr userid keyring".
#pragma once

#include "keycmd.h"

class PVSD_KeyRmvDlg : public PVKeyCommandDlg {
 public:
  PVSD_KeyRmvDlg(TWindow* parent, int resourceId);
};
