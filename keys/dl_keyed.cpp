#include "dl_keyed.h"

PVDL_KeyEditDlg::PVDL_KeyEditDlg(TWindow* parent, int resourceId)
    : PVKeyCommandDlg(
          parent, resourceId,
          KeyCommandForm{.switchString = " -ke", .userIdField = 124, .secondField = 128}) {}
