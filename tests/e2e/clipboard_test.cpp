// Clipboard-style encryption and decryption without a display: the batch
// runs without a console window and its pause goes on at the end of its
// input.
#include "clipboard_e2e.h"

#include "editors.h"
#include "fileops/dialog_1.h"
#include "harness.h"
#include "platform/dos/dos.h"
#include "runner/myfuncs.h"

#include <QApplication>
#include <QClipboard>
#include <QWidget>

#include <fstream>
#include <sstream>

namespace e2e {
namespace {

std::string Clipboard() { return QApplication::clipboard()->text().toStdString(); }

// gpg's status lines for `armoured` given to `command`, and the text it
// writes.
struct GpgView {
  ProgramRun run;
  std::string text;
};

GpgView GpgReads(const fs::path& home, const std::string& armoured, const std::string& command) {
  const fs::path input = home / "from the mail.asc", output = home / "gpg read.txt";
  std::ofstream(input, std::ios::binary) << armoured;
  GpgView view{Gpg({"--status-fd", "1", "--output", output.string(), command, input.string()}),
               std::string()};
  view.text = ReadFile(output);
  fs::remove(input);
  fs::remove(output);
  return view;
}

// The key ID (8 hex digits) of the key whose subkey decrypted, from gpg's
// "DECRYPTION_KEY <subkey fingerprint> <key fingerprint> ..." status line.
std::string DecryptingKeyOf(const std::string& status) {
  const std::string tag = "[GNUPG:] DECRYPTION_KEY ";
  const std::size_t line = status.find(tag);
  if (line == std::string::npos) return std::string();
  std::stringstream fields(status.substr(line + tag.size()));
  std::string subkey, key;
  fields >> subkey >> key;
  return key.size() < 8 ? key : key.substr(key.size() - 8);
}

// The names the jobs could have left behind anywhere velk30 works.
void ExpectNoScratchFilesLeft(const fs::path& home) {
  for (const fs::path& directory : {home, EndToEnd::GnupgHome()})
    for (const char* name : {kClipboardText, kClipboardResult, kBatchFile, kSemaphoreFile})
      EXPECT_FALSE(fs::exists(directory / name)) << directory / name;
}

// A mail's text pasted into the editor, encrypted for Bob picked from the
// listing, copied out of the result window, then pasted back and decrypted
// to the same text.
TEST_F(ClipboardEndToEnd, EncryptionForAPickedKeyAndDecryptionBack) {
  std::string encrypted, copied, decrypted;
  RunClipboardDialog([&](HWND dialog) {
    editors::PasteAndSave(editors::OnlyOn(kClipboardText), kPlaintext);
    harness::Click(dialog, kEncrypt);
    PickBob(dialog);
    encrypted = RunJob(dialog, kEncryptButton);
    editors::Trigger(editors::OnlyOn(kClipboardResult), editors::kCopyAll);
    copied = Clipboard();
    editors::OnlyOn(kClipboardResult)->close();  // as a user does once it is in the mail

    editors::PasteAndSave(editors::OnlyOn(kClipboardText), copied);
    decrypted = RunJob(dialog, kDecryptButton);
    harness::Click(dialog, IDCANCEL);
  });
  EXPECT_EQ(copied, encrypted);
  EXPECT_EQ(encrypted.rfind("-----BEGIN PGP MESSAGE-----", 0), 0u) << encrypted;
  const GpgView gpg = GpgReads(home_, copied, "--decrypt");
  EXPECT_NE(gpg.run.output.find("[GNUPG:] DECRYPTION_OKAY"), std::string::npos) << gpg.run.output;
  EXPECT_EQ(DecryptingKeyOf(gpg.run.output), KeyIdOf("Bob")) << gpg.run.output;
  EXPECT_EQ(gpg.text, kPlaintext);
  EXPECT_EQ(decrypted, kPlaintext);

  EXPECT_FALSE(fs::exists(folder_));
  EXPECT_TRUE(fs::is_empty(runtime_));
  ExpectNoScratchFilesLeft(home_);
  EXPECT_EQ(dos::getcurdir(), home_.string());
}

TEST_F(ClipboardEndToEnd, ClearSigningThatGpgVerifies) {
  std::string signedText;
  RunClipboardDialog([&](HWND dialog) {
    editors::PasteAndSave(editors::OnlyOn(kClipboardText), kPlaintext);
    harness::Click(dialog, kClearSign);
    signedText = RunJob(dialog, kEncryptButton);
    harness::Click(dialog, IDCANCEL);
  });
  EXPECT_EQ(signedText.rfind("-----BEGIN PGP SIGNED MESSAGE-----", 0), 0u) << signedText;
  EXPECT_NE(signedText.find(kPlaintext), std::string::npos) << "readable as it was";
  const GpgView gpg = GpgReads(home_, signedText, "--decrypt");
  EXPECT_NE(gpg.run.output.find("[GNUPG:] GOODSIG"), std::string::npos) << gpg.run.output;
  EXPECT_EQ(gpg.text, kPlaintext);
  EXPECT_FALSE(fs::exists(folder_));
  ExpectNoScratchFilesLeft(home_);
}

}  // namespace
}  // namespace e2e
