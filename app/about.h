// The about box.
#pragma once

#include "platform/pvplus/pvplus.h"

class PVABOUTDlg : public PVDialog {
 public:
  PVABOUTDlg(TWindow* parent, int resourceId);
  void Ok(TMessage& message) override;
  // The icon: a click does nothing.
  void RTABOUTIDC_PVICON1(TMessage& message);
};
