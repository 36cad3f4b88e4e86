#include "dl_keyvi.h"

PVDL_KeyViewDlg::PVDL_KeyViewDlg(TWindow* parent, int resourceId)
    : PVKeyCommandDlg(
          parent, resourceId,
          KeyCommandForm{
              .switchString = " -kv", .userIdField = 124, .secondField = 128, .pipe = 1}) {}
