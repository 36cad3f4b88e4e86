// The encryption chooser, dialog 300, opened by the Encrypt button: one
// button for each file operation. Each opens its dialog modally and the
// chooser stays until it is cancelled.
#pragma once

#include "platform/pvplus/pvplus.h"

class PVDIALOG_ENCRPT3Dlg : public PVDialog {
 public:
  PVDIALOG_ENCRPT3Dlg(TWindow* parent, int resourceId);

  void RTDIALOG_ENCRPT3IDC_BUTTON1(TMessage& message);  // Signed
  void RTDIALOG_ENCRPT3IDC_BUTTON2(TMessage& message);  // Unsigned
  void RTDIALOG_ENCRPT3IDC_BUTTON3(TMessage& message);  // Idea(tm)
  void RTDIALOG_ENCRPT3IDC_BUTTON4(TMessage& message);  // Plain
  void Cancel(TMessage& message) override;
};
