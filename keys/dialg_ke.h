// The key management panel, dialog 1100: eleven buttons, each captioned
// with the PGP switch it stands for. "-kg" (create keys) and "-kc" (check
// signatures) run at once; the other nine open their key operation dialogs
// on top of the panel, which stays open for the next command.
//
// After a command that changed the keyring (add, remove, remove signatures,
// revoke) the panel's Cancel deletes the key listing "pgpkeys.tab" of the
// home directory and starts its rebuild, so the recipient pickers show the
// new keyring. Closing the panel through its window frame does not: the
// rebuild then waits for the next Cancel.
#pragma once

#include "platform/pvplus/pvplus.h"

#include <cstdint>

// 1 when a keyring-changing key command has run since the panel was last
// closed with Cancel; only that Cancel reads it and sets it back to 0.
extern int16_t MyUpdateStatus;

class PVDIALG_KEYMG3Dlg : public PVDialog {
 public:
  PVDIALG_KEYMG3Dlg(TWindow* parent, int resourceId);

  // Records the panel as the dialog the runner's message pump serves.
  void SetupWindow() override;
  void RTDIALG_KEYMG3IDC_BUTTON1(TMessage& message);   // -kg, runs at once
  void RTDIALG_KEYMG3IDC_BUTTON2(TMessage& message);   // -ka, dialog 1200
  void RTDIALG_KEYMG3IDC_BUTTON3(TMessage& message);   // -kx, dialog 1400
  void RTDIALG_KEYMG3IDC_BUTTON4(TMessage& message);   // -kv, dialog 1500
  void RTDIALG_KEYMG3IDC_BUTTON5(TMessage& message);   // -kcv, dialog 1600
  void RTDIALG_KEYMG3IDC_BUTTON6(TMessage& message);   // -kc, runs at once
  void RTDIALG_KEYMG3IDC_BUTTON7(TMessage& message);   // -ke, dialog 1700
  void RTDIALG_KEYMG3IDC_BUTTON8(TMessage& message);   // -kr, dialog 1800
  void RTDIALG_KEYMG3IDC_BUTTON9(TMessage& message);   // -ks, dialog 1300
  void RTDIALG_KEYMG3IDC_BUTTON10(TMessage& message);  // -krs, dialog 1900
  void RTDIALG_KEYMG3IDC_BUTTON11(TMessage& message);  // -kd, dialog 2000
  void Cancel(TMessage& message) override;

 private:
  // Opens a key operation dialog modally on top of the panel.
  void Open(PVDialog* dialog);
  // Runs a command that needs no input: no option words, no arguments.
  static void RunAtOnce(TMessage& message, const char* switchString, int16_t pipe);
};
