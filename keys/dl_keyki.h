// Revoke one's own key, dialog 2000: the own user ID. Ok runs
// "PGP.EXE -kd userid".
#pragma once

#include "keycmd.h"

class PVDL_KeyKillDlg : public PVKeyCommandDlg {
 public:
  PVDL_KeyKillDlg(TWindow* parent, int resourceId);
};
