#include "sd_keyrm.h"

PVSD_KeyRmvDlg::PVSD_KeyRmvDlg(TWindow* parent, int resourceId)
    : PVKeyCommandDlg(parent, resourceId,
                      KeyCommandForm{.switchString = " -kr",
                                     .userIdField = 124,
                                     .secondField = 128,
                                     .changesKeyring = true}) {}
