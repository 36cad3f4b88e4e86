#include "dl_keyce.h"

PVDL_KeyCertDlg::PVDL_KeyCertDlg(TWindow* parent, int resourceId)
    : PVKeyCommandDlg(parent, resourceId,
                      KeyCommandForm{.switchString = " -ks",
                                     .userIdField = 124,
                                     .secondField = 128,
                                     .keyringField = 103,
                                     .signerRule = true}) {}
