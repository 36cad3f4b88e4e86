// The European-version options: the version byte and the ASCII-armour
// version that European builds of PGP 2.x accept.
#pragma once

#include "platform/pvplus/pvplus.h"

#include <array>

class PVpgp26ui3Dlg : public PVDialog {
 public:
  PVpgp26ui3Dlg(TWindow* parent, int resourceId);
  void SetupWindow() override;
  void Ok(TMessage& message) override;
  void Cancel(TMessage& message) override;

 private:
  TBCheckBox* preSeptember94_;                   // 102: version_byte 1, clear 2
  std::array<TBRadioButton*, 4> armorVersions_;  // 103 to 106: armor_version 1 to 4
};
