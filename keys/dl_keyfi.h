// View a key's fingerprint, dialog 1600: the user ID and an optional
// keyring. Ok runs "PGP.EXE -kvc userid keyring | more".
#pragma once

#include "keycmd.h"

class PVDL_KeyFingrDlg : public PVKeyCommandDlg {
 public:
  PVDL_KeyFingrDlg(TWindow* parent, int resourceId);
};
