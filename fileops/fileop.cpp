#include "fileop.h"

#include "platform/dos/dos.h"
#include "runner/batchquote.h"
#include "runner/myfuncs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

void PVFileOpDialog::SetupWindow() {
  PVDialog::SetupWindow();
  hThisBox = HWindow;
}

void PVFileOpDialog::Cancel(TMessage& message) {
  if (message.notifyCode != 0) return;
  PVDialog::Cancel(message);
}

std::string ReadWhole(const TEdit& field) {
  return field.GetText(static_cast<std::size_t>(field.GetTextLen()) + 1);
}

bool IsGiven(const std::string& text) {
  std::size_t letters = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++letters;  // not a continuation byte
  return letters > 2;
}

void ResetLockedOutOptions() {
  if (lockout != 1) return;
  armor_version = 0;
  version_byte = 0;
}

std::string Letters(std::initializer_list<OptionLetter> options) {
  std::string letters;
  for (const OptionLetter& option : options)
    if (option.flag == 1) letters += option.letters;
  return letters;
}

std::string OwnUserIdArgument(const std::string& ownUserId) {
  if (!IsGiven(ownUserId)) return std::string();
  return " -u " + OneWordOf(ownUserId).value_or(ownUserId);
}

namespace {

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string WhyNoInputFile(const std::string& name, bool inCurrentDirectory) {
  if (name.empty()) return "No file is named. Type the name of the file, or choose it with Browse.";
  if (name.size() > kMaxNameLength) return std::string();
  const std::string quoted = "\"" + name + "\"";
  std::string path = name, where;
  if (name.front() != '/') {
    // Where the runner runs the job: PGP's directory when it can go there.
    const std::string base =
        !inCurrentDirectory && IsDirectory(PGP_dir) ? PGP_dir : dos::getcurdir();
    path = base + "/" + name;
    where = " in " + base;
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR)
      return "The file " + quoted + " does not exist" + where + ".";
    return "The file " + quoted + " cannot be opened: " + std::strerror(errno) + ".";
  }
  if (S_ISDIR(info.st_mode))
    return quoted + " is a folder, not a file. Type or choose the name of a file in it.";
  if (::access(path.c_str(), R_OK) != 0)
    return "The file " + quoted + " cannot be read: " + std::strerror(errno) + ".";
  return std::string();
}

bool RefusedInputFile(const PVDialog& dialog, const std::string& name, bool inCurrentDirectory) {
  const std::string why = WhyNoInputFile(name, inCurrentDirectory);
  if (why.empty()) return false;
  MessageBox(dialog.HWindow, why, dialog.Title, MB_OK | MB_ICONEXCLAMATION);
  return true;
}
