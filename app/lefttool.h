// The left toolbar with the product banner.
#pragma once

#include "platform/pvplus/pvplus.h"

class PVLeftToolbarDlg : public PVDialog {
 public:
  PVLeftToolbarDlg(TWindow* parent, int resourceId);
  // The banner picture: a click does nothing.
  void RTLeftToolbarIDC_PVBITMAP1(TMessage& message);
};
