// What the file-operation dialogs (signed, unsigned and conventional
// encryption, sign-only, decryption) have in common: the dialog's set-up and
// Cancel, how a field is read and the option letters of the switch string.
// The runner's parameters and the one PGP run are the runner's
// (runner/myfuncs.h).
//
// Fields are read whole: a file name or user ID is never cut, and a text the
// runner cannot carry (longer than the platform's path limit, or holding a
// line break) is refused by the runner with a message, and nothing runs.
#pragma once

#include "platform/pvplus/pvplus.h"
#include "settings/settings.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

// Edit fields that take a name accept it whole, up to the platform's limit.
constexpr unsigned kNameFieldLength = kMaxNameLength + 1;

// A file-operation dialog: set up, it is the dialog the runner's message
// pump serves while a job runs; Cancel closes it and runs nothing.
class PVFileOpDialog : public PVDialog {
 public:
  using PVDialog::PVDialog;
  void SetupWindow() override;
  void Cancel(TMessage& message) override;
};

// The whole text of `field`.
std::string ReadWhole(const TEdit& field);

// An optional field counts as given only with more than 2 characters
// (letters as the user sees them, not bytes).
bool IsGiven(const std::string& text);

// With the European-version options locked out, the armour version and the
// version byte are cleared, for the rest of the run.
void ResetLockedOutOptions();

// One option letter of a switch string and the flag that selects it.
struct OptionLetter {
  int16_t flag;
  const char* letters;
};

// The letters whose flag is exactly 1, in the order given.
std::string Letters(std::initializer_list<OptionLetter> options);

// " -u " and the own user ID when it is given, else empty. A user ID with
// blanks stays one argument, unless the user grouped it with double quotes
// already, as on a command line.
std::string OwnUserIdArgument(const std::string& ownUserId);

// Why `name`, the file field's text, names no file a job can read, or
// empty when it can: the field is empty, or the file does not exist, is a
// folder or cannot be read. A relative name is looked for where the job
// will run: the current directory for a decryption (`inCurrentDirectory`),
// else PGP's directory. A name too long for the runner is left to the
// runner, which refuses it saying why.
std::string WhyNoInputFile(const std::string& name, bool inCurrentDirectory);

// Tells the user why, in a message owned by `dialog` under its caption,
// when the file field's text names no file a job can read; true then, and
// the caller runs nothing, leaving the dialog open with what was typed.
bool RefusedInputFile(const PVDialog& dialog, const std::string& name,
                      bool inCurrentDirectory = false);
