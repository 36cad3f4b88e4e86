// The Clipboard button end to end: the main window, dialog 2700 with its
// editor windows, the recipient picker, and the jobs run by dosbat, pgp and
// gpg. The scratch folder is made under a private runtime directory of the
// test whose name, like the home directory's, holds a blank and a
// non-ASCII letter.
#pragma once

#include "app/velk30.h"
#include "e2e.h"

#include <memory>

namespace e2e {

class ClipboardEndToEnd : public EndToEnd {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Clicks the Clipboard button of the main window and runs `use` in
  // dialog 2700; the scratch folder it had is recorded.
  void RunClipboardDialog(std::function<void(HWND dialog)> use);
  // GetNames, with Bob's row picked.
  static void PickBob(HWND dialog);
  // Presses Encrypt or Decrypt and gives the text of the result window
  // the job opened.
  static std::string RunJob(HWND dialog, int button);

  fs::path runtime_, folder_;
  std::unique_ptr<TMainWindow> window_;

 private:
  std::string savedRuntime_;
  bool hadRuntime_ = false;
};

constexpr int kClearSign = 103, kEncrypt = 104, kGetNames = 130;
constexpr int kEncryptButton = 134, kDecryptButton = 138;

}  // namespace e2e
