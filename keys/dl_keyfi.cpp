#include "dl_keyfi.h"

PVDL_KeyFingrDlg::PVDL_KeyFingrDlg(TWindow* parent, int resourceId)
    : PVKeyCommandDlg(
          parent, resourceId,
          KeyCommandForm{
              .switchString = " -kvc", .userIdField = 124, .secondField = 128, .pipe = 1}) {}
