#include "decrypt3.h"

#include "browse.h"
#include "platform/dos/dos.h"
#include "runner/batchquote.h"
#include "runner/myfuncs.h"
#include "settings/settings.h"

#include <sys/stat.h>

namespace {

constexpr const char* kRestoreCaption = "Tavrin(tm) 3.1 - Directory Restore";
// The passphrase fields accept 80 letters; every one typed is used.
constexpr unsigned kPassphraseField = 81;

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

// Reads a passphrase field whole into `into`, leaving no other copy behind.
void ReadSecret(const TEdit& edit, std::string& into) {
  const std::size_t capacity = static_cast<std::size_t>(edit.GetTextLen()) + 1;
  std::string typed = edit.GetText(capacity);
  WipeText(into);
  into.reserve(capacity);
  into.assign(typed);
  WipeText(typed);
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
  const std::string output = ReadWhole(*outputName);
  const std::optional<std::string> outputWord = OneWordOf(output);
  if (IsGiven(output) && !outputWord) {
    MessageBox(nullptr,
               "The output file name cannot hold a double quote (\"). Please choose another name.",
               "Tavrin(tm) 3.1 - File Decryption", MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  if (const std::string typed = ReadWhole(*fileName); IsDirectory(typed)) {
    PathName = FullDirectory(typed);
    if (GetModule()->ExecDialog(new PVDIRREST3Dlg(this, 3100)) == IDOK) PVDialog::Ok(message);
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

PVDIRREST3Dlg::PVDIRREST3Dlg(TWindow* parent, int resourceId)
    : PVDialog(parent, resourceId),
      passphrase(new TEdit(this, 128, kPassphraseField)),
      passphraseAgain(new TEdit(this, 103, kPassphraseField)) {}

void PVDIRREST3Dlg::SetupWindow() {
  PVDialog::SetupWindow();
  hThisBox = HWindow;
}

void PVDIRREST3Dlg::Ok(TMessage& message) {
  if (message.notifyCode != 0) return;
  if (running_) {
    MessageBox(HWindow, "The directory is being restored. Wait until that run is done.",
               kRestoreCaption, MB_OK | MB_ICONINFORMATION);
    return;
  }
  ReadSecret(*passphrase, pPhrase1);
  ReadSecret(*passphraseAgain, pPhrase2);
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

void PVDIRREST3Dlg::Cancel(TMessage& message) {
  if (message.notifyCode != 0) return;
  PVDialog::Cancel(message);
}

bool PVDIRREST3Dlg::CanClose() {
  if (running_) return false;
  WipeFields();
  return true;
}

void PVDIRREST3Dlg::WipeFields() {
  for (TEdit* field : {passphrase, passphraseAgain})
    if (field->HasWindow()) field->SetText(std::string());
  WipeText(pPhrase1);
  WipeText(pPhrase2);
}
