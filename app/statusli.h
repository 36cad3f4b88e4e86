// The status line docked at the bottom of the main window; its field 101
// shows the help text of the highlighted menu item.
#pragma once

#include "platform/pvplus/pvplus.h"

class PVStatusLineDlg : public PVDialog {
 public:
  using PVDialog::PVDialog;
};
