#include "decrypt3.h"

#include "browse.h"
#include "runner/batchquote.h"
#include "runner/myfuncs.h"

PVDECRYPT3Dlg::PVDECRYPT3Dlg(TWindow* parent, int resourceId)
    : PVFileOpDialog(parent, resourceId),
      fileName(new TEdit(this, 124, kNameFieldLength)),
      outputName(new TEdit(this, 128, kNameFieldLength)) {
  BindCommand(127, [this](TMessage& message) { RTDECRYPT3IDC_BUTTON1(message); });
}

void PVDECRYPT3Dlg::RTDECRYPT3IDC_BUTTON1(TMessage& message) {
  if (message.notifyCode != 0) return;
  BrowseForFile(*this, *fileName, "Get File Name To Decrypt", kEncryptedFileFilters);
}

// Only decryption's own letters count; the dash comes only with a letter
// after it, since a lone "-" would name standard input as the file.
void PVDECRYPT3Dlg::Ok(TMessage& message) {
  if (message.notifyCode != 0) return;
  if (RefusedInputFile(*this, ReadWhole(*fileName), true)) return;
  const std::string output = ReadWhole(*outputName);
  const std::optional<std::string> outputWord = OneWordOf(output);
  if (IsGiven(output) && !outputWord) {
    MessageBox(nullptr,
               "The output file name cannot hold a double quote (\"). Please choose another name.",
               "Tavrin(tm) 3.1 - File Decryption", MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  ResetLockedOutOptions();
  Decrypt = 1;
  const std::string letters =
      Letters({{KeepFile, "p"}, {EyesOnly, "m"}, {DetachSigF, "b"}, {SigIntact, "d"}});
  TheArgs = (letters.empty() ? "" : " -") + letters + spce;
  SetRunnerParameters(KeepBinary, 0, 0);
  TheText = ReadWhole(*fileName);
  TheText1 = IsGiven(output) ? "-o " + *outputWord : std::string();
  RunPgpJob();
  Decrypt = 0;
  PVDialog::Ok(message);
}
