// Sign and certify another's key, dialog 1300: the user ID to sign, the
// signer's own user ID (sent after "-u " when it has 3 or more characters)
// and an optional keyring. Ok runs "PGP.EXE -ks userid -u own keyring".
#pragma once

#include "keycmd.h"

class PVDL_KeyCertDlg : public PVKeyCommandDlg {
 public:
  PVDL_KeyCertDlg(TWindow* parent, int resourceId);
};
