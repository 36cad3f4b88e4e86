// What the four recipient pickers share: the picker dialog itself, which
// hands the selected row of its key table (control 101) back in TheText1,
// and the callers' side, which runs a picker and cuts the key ID out of the
// row (keyid.h).
#pragma once

#include "platform/pvplus/pvplus.h"

#include <string>

class QWidget;

// A picker: Ok copies the row text of the chosen key's own line into
// TheText1, also when the user chose a further user ID of that key (empty
// when nothing is chosen); Cancel leaves TheText1 alone. It does not record
// itself as the current dialog.
// Ok also puts the picked key's own (primary) user ID into PickedUserId.
// Over a listing of no key, a line under the key table says which key ring
// the listing was made from and how to use another.
class PVKeyPickerDlg : public PVDialog {
 public:
  using PVDialog::PVDialog;
  void SetupWindow() override;
  void Ok(TMessage& message) override;
  void Cancel(TMessage& message) override;
};

// The primary user ID of the key picked last, as the listing shows it;
// empty when nothing was picked.
extern std::string PickedUserId;

// Runs `picker` modally (it is deleted afterwards), once a running listing
// refresh has ended and a stale listing has been made again (ListingIsStale);
// a listing the picker cannot show is told first. After Ok, TheText1 holds "0x" and the picked
// key's ID (keyid.h) and the result is true; after Cancel nothing has changed and the result is
// false.
bool PickKeyId(PVKeyPickerDlg* picker);

// PickKeyId for a caller with a target field: the field's text is replaced
// by the key ID when there is more of it than the bare "0x", and the field
// tells whose key it is (ShowWhoseKey).
void PickKeyIdInto(PVKeyPickerDlg* picker, TEdit& field);

// Who the key ID in `widget` is: its tooltip and accessible description
// become "Alice <alice@example.org> (0x1A2B3C4D)" while the widget's text is
// that key ID (an edit field), or for good (a button without the key ID).
void ShowWhoseKey(QWidget* widget, const std::string& keyId, const std::string& userId);
