// Extract a key, dialog 1400: the key (ListNames picks its key ID from the
// key listing), the output file and an optional keyring. Ok runs
// "PGP.EXE -kx key file keyring", "-kxa" with ASCII armour on.
#pragma once

#include "keycmd.h"

class PVDL_KeyExtrDlg : public PVKeyCommandDlg {
 public:
  PVDL_KeyExtrDlg(TWindow* parent, int resourceId);
  void RTDL_KeyExtrIDC_BUTTON1(TMessage& message);  // ListNames
};
