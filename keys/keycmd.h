// What the nine key operation dialogs share: one PGP key command composed
// from up to three fields and run once, then the dialog closes.
//
// The OK sequence: the switch string and a blank; no option words but
// "+verbose=2 " and "+showpass=on " (as the option state says); the first
// field (a user ID, a key or a key file), a blank, the second field (a
// keyring, an output file, the signer's own user ID); in the Sign and
// Extract dialogs a keyring of three or more letters behind it after one
// blank; " | more" for the two listings. The dialogs that change the keyring (Add, Remove, Remove
// Signatures, Revoke) then mark the key listing for a rebuild
// (MyUpdateStatus), whatever PGP did.
//
// Every field reaches pgp as exactly one argument, blanks, quotes and all:
// a key file, an output file or a keyring as a file ("./-name" where it
// begins with "-" or "+", so it never adds a switch), a user ID as typed,
// after "--" when it begins with "-" or "+" (the own user ID's "-u" then
// goes before the "--"). Optional fields count from 3 letters on, as the
// file operations count them. A text the runner cannot carry is refused by
// it with a message, and nothing runs.
#pragma once

#include "platform/pvplus/pvplus.h"

#include <cstdint>
#include <string>
#include <vector>

struct KeyCommandForm {
  const char* switchString;     // " -ka"
  int userIdField;              // → TheText: the user ID, or the key file
  bool firstIsFile = false;     // the first field names a key file
  int secondField = 0;          // → TheText1; 0: TheText1 stays empty
  int keyringField = 0;         // → TheText2, joined to TheText1; 0: none
  int16_t pipe = 0;             // mp7: 1 sends " | more"
  bool changesKeyring = false;  // sets MyUpdateStatus after the run
  bool armorLetter = false;     // "a" after the switch when Armor is 1
  bool signerRule = false;      // the second field is the own user ID: "-u " with 3 or more letters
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
