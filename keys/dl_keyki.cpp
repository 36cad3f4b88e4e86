#include "dl_keyki.h"

PVDL_KeyKillDlg::PVDL_KeyKillDlg(TWindow* parent, int resourceId)
    : PVKeyCommandDlg(
          parent, resourceId,
          KeyCommandForm{.switchString = " -kd", .userIdField = 124, .changesKeyring = true}) {}
