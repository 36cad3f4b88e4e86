// What the nine key operation dialogs share: one PGP key command composed
// from up to three fields and run once, then the dialog closes.
//
// The OK sequence: the switch string and a blank; no option words but
// "+verbose=2 " and "+showpass=on " (as the option state says); the first
// field (a user ID, a key or a key file) as the file argument; the second
// field (a keyring, an output file, the signer's own user ID) as the
// user-ID argument; in the Sign and Extract dialogs a keyring of three or
// more characters joined behind it after one blank; " | more" for the two
// listings. The dialogs that change the keyring (Add, Remove, Remove
// Signatures, Revoke) then mark the key listing for a rebuild
// (MyUpdateStatus), whatever PGP did.
//
// Every field names a file or a key, so each is read whole and reaches pgp
// as one argument, blanks included: the second field and the keyring are
// each grouped in double quotes when they hold a blank. Double quotes typed
// into them group words as on a command line. A text too long for the
// runner is refused by it with a message, and nothing runs.
#pragma once

#include "platform/pvplus/pvplus.h"

#include <cstdint>
#include <string>
#include <vector>

struct KeyCommandForm {
  const char* switchString;     // " -ka"
  int userIdField;              // → TheText
  int secondField = 0;          // → TheText1; 0: TheText1 stays empty
  int keyringField = 0;         // → TheText2, joined to TheText1; 0: none
  int16_t pipe = 0;             // mp7: 1 sends " | more"
  bool changesKeyring = false;  // sets MyUpdateStatus after the run
  bool armorLetter = false;     // "a" after the switch when Armor is 1
  bool signerRule = false;      // mp6 := 1 when the second field has 3 or more characters
};

// The base of the nine dialogs: the edits of its form, the OK sequence, a
// Cancel that only closes, and a set-up that records the dialog as the one
// the runner's message pump serves.
class PVKeyCommandDlg : public PVDialog {
 public:
  PVKeyCommandDlg(TWindow* parent, int resourceId, const KeyCommandForm& form);

  void SetupWindow() override;
  void Ok(TMessage& message) override;
  void Cancel(TMessage& message) override;

 protected:
  TEdit& Field(int id);

 private:
  KeyCommandForm form_;
  std::vector<TEdit*> fields_;
};
