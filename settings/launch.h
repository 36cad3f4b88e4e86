// The Launch button configuration: the directory and the command line of
// the program the top toolbar's Launch button starts.
#pragma once

#include "platform/pvplus/pvplus.h"

class PVLaunchDlg : public PVDialog {
 public:
  PVLaunchDlg(TWindow* parent, int resourceId);
  void SetupWindow() override;
  void Ok(TMessage& message) override;
  void Cancel(TMessage& message) override;

 private:
  TEdit* launchPath_;  // 124
  TEdit* launchProg_;  // 128
};
