// Clipboard-style encryption and decryption, dialog 2700. The user types or
// pastes a text into an editor window on the scratch file "tavring1.txt";
// Encrypt (clear-sign, encrypt, or sign and encrypt, for the key picked
// with GetNames) or Decrypt runs PGP on it with the output "tavring1.asc",
// which then opens in a second editor window, ready to be copied.
//
// Where the scratch files live. They hold plaintext, so they are kept out
// of the working directory (on a disk, perhaps shared or backed up): each
// opening of the dialog makes a folder of its own, readable by the user
// only, under $XDG_RUNTIME_DIR (the user's private, memory-backed runtime
// directory) when that is a directory of the user's with no access for
// others, else under $TMPDIR or /tmp. "tavring1.txt" is created in it
// empty and owner-only; whatever lands in the folder (PGP's output, a batch
// kept for debugging) can be read by the user alone. When the dialog
// closes, its editor windows close (they showed the plaintext and the
// results), every file in the folder is overwritten with zeros and
// removed, then the folder. A job's result shows in one editor window per
// opening, read afresh after each job.
//
// Both jobs run in that folder, the encryption job too: the folder is made
// current and the runner's rule for decryption (Decrypt 1: the job runs in
// the current directory) keeps it so. The batch therefore names the
// scratch files without a directory, and the PGP directory setting still
// gives PGP its keys. Before each job the previous "tavring1.asc" is
// overwritten and removed (its text stays in the window that showed it),
// so a job that writes no result opens an empty window, never an earlier
// result, such as a decrypted plaintext, as if it were its own.
//
// Each Encrypt composes its user-ID argument afresh: the key ID picked with
// GetNames in this opening of the dialog (none at first), then
// " -o tavring1.asc". A pick that yields no key ID (the bare "0x") is not
// taken, and the user is told. Encrypt with none of the three kinds chosen
// says so and runs nothing.
#pragma once

#include "platform/pvplus/pvplus.h"

#include <string>

class PVDIALOG_1Dlg : public PVDialog {
 public:
  PVDIALOG_1Dlg(TWindow* parent, int resourceId);

  // Records the dialog as the one the runner's message pump serves and
  // opens the editor on "tavring1.txt".
  void SetupWindow() override;
  void RTDIALOG_1IDC_BUTTON3(TMessage& message);  // 130 GetNames
  void RTDIALOG_1IDC_BUTTON4(TMessage& message);  // 134 Encrypt
  void RTDIALOG_1IDC_BUTTON5(TMessage& message);  // 138 Decrypt
  void Cancel(TMessage& message) override;

 private:
  void RunJobInScratchFolder();
  void ShowRecipient();
  void OpenResult();

  TBRadioButton* clearSign;
  TBRadioButton* encrypt;
  TBRadioButton* signAndEncrypt;
  TBCheckBox* recoverName;
  TBCheckBox* eyesOnly;
  TBCheckBox* detachedSignature;
  std::string pickedKeyId;
  std::string pickedUserId;  // the picked key's primary user ID, when known
};

constexpr const char* kClipboardText = "tavring1.txt";
constexpr const char* kClipboardResult = "tavring1.asc";

// Toolbar button 120's work: makes the scratch folder with "tavring1.txt"
// empty in it, runs dialog 2700 modally with `parent` as its parent and,
// when it has closed, closes the editor windows it opened on them and
// overwrites and removes the scratch files and their folder. A folder that
// cannot be made is reported and nothing opens.
void RunClipboardStyleDialog(TWindow* parent);

// The folder of the scratch files while the dialog is open; empty otherwise.
const std::string& ClipboardScratchFolder();
