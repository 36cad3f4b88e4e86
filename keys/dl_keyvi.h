// View the keyring, dialog 1500: an optional user ID and keyring. Ok runs
// "PGP.EXE -kv userid keyring | more".
#pragma once

#include "keycmd.h"

class PVDL_KeyViewDlg : public PVKeyCommandDlg {
 public:
  PVDL_KeyViewDlg(TWindow* parent, int resourceId);
};
