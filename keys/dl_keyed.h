// Edit a user ID or pass phrase, dialog 1700: the user ID and an optional
// keyring. Ok runs "PGP.EXE -ke userid keyring".
#pragma once

#include "keycmd.h"

class PVDL_KeyEditDlg : public PVKeyCommandDlg {
 public:
  PVDL_KeyEditDlg(TWindow* parent, int resourceId);
};
