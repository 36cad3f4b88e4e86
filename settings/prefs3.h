// The Preferences dialog: the eleven on/off options as check boxes, the
// settings file update, and the doors to the European-version options and
// the Launch button configuration.
#pragma once

#include "platform/pvplus/pvplus.h"

#include <array>
#include <cstdint>

class PVPrefs3Dlg : public PVDialog {
 public:
  PVPrefs3Dlg(TWindow* parent, int resourceId);
  void SetupWindow() override;
  void Ok(TMessage& message) override;
  void Cancel(TMessage& message) override;

  void RTPrefs3IDC_BUTTON1(TMessage& message);  // 127 "2.6ui+..."
  void RTPrefs3IDC_BUTTON2(TMessage& message);  // 126 "Update TAVRIN30.INI File"
  void RTPrefs3IDC_BUTTON3(TMessage& message);  // 130 "Configure"

 private:
  // Sets every option variable from its box: 1 when checked, else 0.
  void TakeBoxes();

  struct OptionBox {
    TBCheckBox* box;
    std::int16_t* option;
  };
  std::array<OptionBox, 11> boxes_;
};
