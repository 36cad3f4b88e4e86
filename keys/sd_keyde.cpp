#include "sd_keyde.h"

PVSD_KeyDelSigDlg::PVSD_KeyDelSigDlg(TWindow* parent, int resourceId)
    : PVKeyCommandDlg(parent, resourceId,
                      KeyCommandForm{.switchString = " -krs",
                                     .userIdField = 128,
                                     .secondField = 124,
                                     .changesKeyring = true}) {}
