#include "pgp26ui3.h"

#include "settings/settings.h"

PVpgp26ui3Dlg::PVpgp26ui3Dlg(TWindow* parent, int resourceId)
    : PVDialog(parent, resourceId),
      preSeptember94_(new TBCheckBox(this, 102)),
      armorVersions_{new TBRadioButton(this, 103), new TBRadioButton(this, 104),
                     new TBRadioButton(this, 105), new TBRadioButton(this, 106)} {}

void PVpgp26ui3Dlg::SetupWindow() {
  PVDialog::SetupWindow();
  if (version_byte == 1) preSeptember94_->Check();
  if (armor_version >= 1 && armor_version <= 4) armorVersions_[armor_version - 1]->Check();
}

void PVpgp26ui3Dlg::Ok(TMessage& message) {
  if (message.notifyCode != 0) return;
  version_byte = preSeptember94_->GetCheck() == BF_CHECKED ? 1 : 2;
  for (std::size_t i = 0; i < armorVersions_.size(); ++i) {
    if (armorVersions_[i]->GetCheck() == BF_CHECKED) armor_version = static_cast<int16_t>(i + 1);
  }
  PVDialog::Ok(message);
}

void PVpgp26ui3Dlg::Cancel(TMessage& message) {
  if (message.notifyCode != 0) return;
  PVDialog::Cancel(message);
}
