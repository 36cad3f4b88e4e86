#include "dialog_1.h"

#include "common/write_all.h"
#include "keyid.h"
#include "platform/dos/dos.h"
#include "platform/wndclass/wndclass.h"
#include "runner/myfuncs.h"
#include "settings/settings.h"
#include "thenamel.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kCaption = "Tavrin(tm) 3.1 - Clipboard Style En/Decryption";
constexpr int kRecipientLabel = 140;

std::string scratchFolder;
// The editor windows the open dialog opened on its scratch files.
std::vector<HWND> scratchEditors;

std::string ScratchPath(const char* name) { return scratchFolder + "/" + name; }

// ---- The scratch folder -----------------------------------------------------------

// A directory of the user's that nobody else may enter.
bool IsPrivateDirectory(const char* path) {
  struct stat info {};
  return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
         (info.st_mode & 077) == 0;
}

std::string ScratchParent() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      runtime && *runtime == '/' && IsPrivateDirectory(runtime))
    return runtime;
  if (const char* temp = std::getenv("TMPDIR"); temp && *temp == '/') return temp;
  return "/tmp";
}

// A fresh owner-only folder (mkdtemp makes it 0700) with an empty,
// owner-only "tavring1.txt" in it; empty, with `error` set, on failure.
std::string MakeScratchFolder(std::string* error) {
  const std::string parent = ScratchParent();
  std::string folder = parent + "/velk30-clipboard-XXXXXX";
  if (!::mkdtemp(folder.data())) {
    *error = "The folder for the scratch files could not be made in " + parent + ": " +
             std::strerror(errno) + ".";
    return std::string();
  }
  const std::string text = folder + "/" + kClipboardText;
  const int fd = ::open(text.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = "The scratch file " + text + " could not be made: " + std::strerror(errno) + ".";
    ::rmdir(folder.c_str());
    return std::string();
  }
  ::close(fd);
  return folder;
}

// Overwrites a plain file's bytes with zeros before it is removed, so the
// plaintext does not linger in freed blocks.
void Overwrite(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
    common::overwriteWithZeros(fd, info.st_size);
  ::close(fd);
}

void RemoveScratchFile(const std::string& path) {
  Overwrite(path);
  ::unlink(path.c_str());
}

// Every file in the folder is overwritten and removed, then the folder.
void RemoveScratchFolder(const std::string& folder) {
  if (DIR* entries = ::opendir(folder.c_str())) {
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(entries)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(folder + "/" + name);
    }
    ::closedir(entries);
    for (const std::string& name : names) RemoveScratchFile(name);
  }
  ::rmdir(folder.c_str());
}

bool IsChecked(const TCheckBox& box) { return box.GetCheck() == BF_CHECKED; }

}  // namespace

const std::string& ClipboardScratchFolder() { return scratchFolder; }

void RunClipboardStyleDialog(TWindow* parent) {
  std::string error;
  scratchFolder = MakeScratchFolder(&error);
  if (scratchFolder.empty()) {
    MessageBox(nullptr, error, kCaption, MB_OK | MB_ICONSTOP);
    return;
  }
  GetModule()->ExecDialog(new PVDIALOG_1Dlg(parent, 2700));
  // The editors show the plaintext and the results of this opening: they
  // close with the dialog, whose files are wiped now.
  for (HWND editor : scratchEditors)
    if (IsWindow(editor)) DestroyWindow(editor);
  scratchEditors.clear();
  RemoveScratchFolder(scratchFolder);
  scratchFolder.clear();
}

PVDIALOG_1Dlg::PVDIALOG_1Dlg(TWindow* parent, int resourceId)
    : PVDialog(parent, resourceId),
      clearSign(new TBRadioButton(this, 103)),
      encrypt(new TBRadioButton(this, 104)),
      signAndEncrypt(new TBRadioButton(this, 105)),
      recoverName(new TBCheckBox(this, 135)),
      eyesOnly(new TBCheckBox(this, 136)),
      detachedSignature(new TBCheckBox(this, 137)) {
  BindCommand(130, [this](TMessage& message) { RTDIALOG_1IDC_BUTTON3(message); });
  BindCommand(134, [this](TMessage& message) { RTDIALOG_1IDC_BUTTON4(message); });
  BindCommand(138, [this](TMessage& message) { RTDIALOG_1IDC_BUTTON5(message); });
}

// Whom Encrypt encrypts to, shown under the options: the picked key, or
// whoever PGP asks for.
void PVDIALOG_1Dlg::ShowRecipient() {
  const std::string text =
      pickedKeyId.empty()
          ? "Encrypts to: no key picked yet; PGP asks for the user ID (or use GetNames)"
      : pickedUserId.empty() ? "Encrypts to: " + pickedKeyId
                             : "Encrypts to: " + pickedUserId + " (" + pickedKeyId + ")";
  SendDlgItemMessage(HWindow, kRecipientLabel, WM_SETTEXT, 0, const_cast<char*>(text.c_str()));
}

void PVDIALOG_1Dlg::SetupWindow() {
  PVDialog::SetupWindow();
  ShowRecipient();
  hThisBox = HWindow;
  scratchEditors.push_back(
      VWEDITFILE(hWmyhndl, ScratchPath(kClipboardText), "*.txt", 10, 5, 300, 180, 1));
}

void PVDIALOG_1Dlg::RTDIALOG_1IDC_BUTTON3(TMessage& message) {
  if (message.notifyCode != 0) return;
  if (!PickKeyId(new PVTheNameListDlg(this, 2100))) return;
  if (IsUsableKeyId(TheText1)) {
    pickedKeyId = TheText1;
    pickedUserId = PickedUserId;
    ShowWhoseKey(FindControl(HWindow, 130), pickedKeyId, PickedUserId);
    ShowRecipient();
    return;
  }
  std::string text = "The line you chose holds no key ID, so no key was picked.";
  if (!pickedKeyId.empty()) text += " Encrypt still uses " + pickedKeyId + ".";
  MessageBox(HWindow, text, "GetNames", MB_OK | MB_ICONINFORMATION);
}

void PVDIALOG_1Dlg::RTDIALOG_1IDC_BUTTON4(TMessage& message) {
  if (message.notifyCode != 0) return;
  const bool clearSigning = IsChecked(*clearSign);
  if (!clearSigning && !IsChecked(*encrypt) && !IsChecked(*signAndEncrypt)) {
    MessageBox(HWindow, "Choose what to do first: -sta clearsig, -ea or -esa.", "Encrypt",
               MB_OK | MB_ICONINFORMATION);
    return;
  }
  TheText = kClipboardText;
  if (clearSigning) TheArgs = " -sta";
  if (IsChecked(*encrypt)) TheArgs = " -ea";
  if (IsChecked(*signAndEncrypt)) TheArgs = " -esa";
  if (IsChecked(*eyesOnly) && !clearSigning) TheArgs += "m";
  if (IsChecked(*detachedSignature) && !clearSigning) TheArgs += "b";
  if (Wipe == 1) TheArgs += "w";
  if (clearSigning) TheArgs += " +clearsig=on";
  TheArgs += spce;
  SetEncryptionParameters();
  TheText1 = pickedKeyId + " -o " + kClipboardResult;
  RunJobInScratchFolder();
  OpenResult();
}

void PVDIALOG_1Dlg::RTDIALOG_1IDC_BUTTON5(TMessage& message) {
  if (message.notifyCode != 0) return;
  TheText = kClipboardText;
  TheArgs = spce;
  if (IsChecked(*recoverName)) TheArgs += "-p ";
  SetEncryptionParameters();
  TheText1 = std::string(" -o ") + kClipboardResult;
  RunJobInScratchFolder();
  OpenResult();
}

void PVDIALOG_1Dlg::Cancel(TMessage& message) {
  if (message.notifyCode != 0) return;
  PVDialog::Cancel(message);
}

// The job runs where the scratch files are: the folder is made current and
// the runner leaves it so (RunPgpJobInCurrentDirectory); afterwards the
// directory that was current is current again. The previous job's result goes first (its text
// stays in the window that showed it): a job that writes no result must not
// show an earlier one, say the plaintext of a decryption, as its own.
void PVDIALOG_1Dlg::RunJobInScratchFolder() {
  const std::string previous = dos::getcurdir();
  if (!dos::chdir(scratchFolder)) {
    MessageBox(HWindow, "The folder of the scratch files, " + scratchFolder + ", is gone.",
               kCaption, MB_OK | MB_ICONSTOP);
    return;
  }
  RemoveScratchFile(ScratchPath(kClipboardResult));
  RunPgpJobInCurrentDirectory();
  dos::chdir(previous);
}

void PVDIALOG_1Dlg::OpenResult() {
  scratchEditors.push_back(
      VWEDITFILE(hWmyhndl, ScratchPath(kClipboardResult), "*.asc", 10, 5, 300, 180, 1));
}
