#include "decrypt3.h"

#include "browse.h"
#include "platform/dos/dos.h"
#include "runner/batchquote.h"
#include "runner/myfuncs.h"
#include "settings/settings.h"

#include <sys/stat.h>

namespace {

constexpr const char* kRestoreCaption = "Tavrin(tm) 3.1 - Directory Restore";

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A directory typed relative to the current one, made a full path.
std::string FullDirectory(const std::string& path) {
  if (path.front() == '/') return path;
  const std::string current = dos::getcurdir();
  return current + (current.ends_with('/') ? "" : "/") + path;
}

}  // namespace

PVDECRYPT3Dlg::PVDECRYPT3Dlg(TWindow* parent, int resourceId)
    : PVFileOpDialog(parent, resourceId),
      fileName(new TEdit(this, 124, kNameFieldLength)),
      outputName(new TEdit(this, 128, kNameFieldLength)) {
  BindCommand(127, [this](TMessage& message) { RTDECRYPT3IDC_BUTTON1(message); });
}

void PVDECRYPT3Dlg::RTDECRYPT3IDC_BUTTON1(TMessage& message) {
  if (message.notifyCode != 0) return;
  BrowseForFile(*this, *fileName, "Get File Name To Decrypt", kEncryptedFileFilters,
                OFN_DIRECTORIES);
}

// Only decryption's own letters count; the dash comes only with a letter
// after it, since a lone "-" would name standard input as the file.
void PVDECRYPT3Dlg::Ok(TMessage& message) {
  if (message.notifyCode != 0) return;
  // A directory is restored; its output name plays no part.
  if (const std::string typed = ReadWhole(*fileName); IsDirectory(typed)) {
    PathName = FullDirectory(typed);
    if (GetModule()->ExecDialog(new PVDIRREST3Dlg(this, 3100)) == IDOK) PVDialog::Ok(message);
    return;
  }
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
  const std::string letters =
      Letters({{KeepFile, "p"}, {EyesOnly, "m"}, {DetachSigF, "b"}, {SigIntact, "d"}});
  TheArgs = (letters.empty() ? "" : " -") + letters + spce;
  SetDecryptionParameters();
  TheText = ReadWhole(*fileName);
  TheText1 = IsGiven(output) ? "-o " + *outputWord : std::string();
  RunPgpJobInCurrentDirectory();
  PVDialog::Ok(message);
}

void PVDIRREST3Dlg::Ok(TMessage& message) {
  if (message.notifyCode != 0) return;
  if (running_) {
    MessageBox(HWindow, "The directory is being restored. Wait until that run is done.",
               kRestoreCaption, MB_OK | MB_ICONINFORMATION);
    return;
  }
  ReadPassphrases();
  if (pPhrase1 != pPhrase2) {
    MessageBeep(MB_OK);
    MessageBox(nullptr, "Passphrase mismatch.  Please try again.", "Entry Error",
               MB_OK | MB_ICONEXCLAMATION);
    WipeText(pPhrase1);
    WipeText(pPhrase2);
    return;
  }
  running_ = true;
  const DirectoryRestore run = BulkRestore(pPhrase1.empty());
  running_ = false;
  if (!run.ran) return;  // said why; the fields stay for a correction
  WipeFields();
  MessageBox(nullptr, run.message, kRestoreCaption, MB_OK);
  PVDialog::Ok(message);
}
