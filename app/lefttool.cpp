#include "lefttool.h"

PVLeftToolbarDlg::PVLeftToolbarDlg(TWindow* parent, int resourceId) : PVDialog(parent, resourceId) {
  BindCommand(101, [this](TMessage& message) { RTLeftToolbarIDC_PVBITMAP1(message); });
}

void PVLeftToolbarDlg::RTLeftToolbarIDC_PVBITMAP1(TMessage&) {}
