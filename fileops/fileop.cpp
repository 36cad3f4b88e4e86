#include "fileop.h"

#include "runner/batchquote.h"
#include "runner/myfuncs.h"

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

void SetRunnerParameters(int16_t keepBinary, int16_t armorVersion, int16_t versionByte) {
  mp1 = keepBinary;
  mp2 = verbose;
  mp3 = showpass;
  mp4 = armorVersion;
  mp5 = versionByte;
  mp6 = 0;
  mp7 = 0;
}

std::string OwnUserIdArgument(const std::string& ownUserId) {
  if (!IsGiven(ownUserId)) return std::string();
  return " -u " + OneWordOf(ownUserId).value_or(ownUserId);
}

void RunPgpJob() { MyPGPExec(TheArgs, TheText, TheText1, mp1, mp2, mp3, mp4, mp5, mp6, mp7); }
