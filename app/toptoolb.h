// The top toolbar: twelve picture buttons from which every function starts.
#pragma once

#include "platform/pvplus/pvplus.h"

class PVTopToolbarDlg : public PVDialog {
 public:
  PVTopToolbarDlg(TWindow* parent, int resourceId);
  void SetupWindow() override;

  void RTTopToolbarIDC_BUTTON1(TMessage& message);   // 127 MS-Write
  void RTTopToolbarIDC_BUTTON2(TMessage& message);   // 126 Notepad
  void RTTopToolbarIDC_BUTTON3(TMessage& message);   // 130 Preferences
  void RTTopToolbarIDC_BUTTON4(TMessage& message);   // 134 Encrypt
  void RTTopToolbarIDC_BUTTON5(TMessage& message);   // 138 Decrypt
  void RTTopToolbarIDC_BUTTON6(TMessage& message);   // 106 Tavrin help
  void RTTopToolbarIDC_BUTTON7(TMessage& message);   // 107 PGP help
  void RTTopToolbarIDC_BUTTON8(TMessage& message);   // 132 Exit
  void RTTopToolbarIDC_BUTTON9(TMessage& message);   // 133 Key management
  void RTTopToolbarIDC_BUTTON10(TMessage& message);  // 110 Launch
  void RTTopToolbarIDC_BUTTON11(TMessage& message);  // 120 Clipboard
  void RTTopToolbarIDC_BUTTON12(TMessage& message);  // 122 Directory encryption
};

// The Launch button's work: starts LaunchProg in LaunchPath and comes back
// to the directory it started in; "Not Configured Error" (owned by `owner`)
// when the program cannot be started.
void RunLaunchProgram(HWND owner);
