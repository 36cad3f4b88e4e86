// The whole chain, as a user walks it: the Encrypt button of the main
// window, the chooser, signed encryption with Browse and the picker, then
// "tavrin3.bat" run by dosbat, pgp and gpg underneath. The GnuPG home is a
// temporary one with Alice, Bob and Mallory (whose user ID is hostile) made
// on the fly; PGPPASS gives the pass phrase.
#pragma once

#include "platform/owl/owl.h"
#include "platform/win/win.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

struct ProgramRun {
  int exitCode = -1;
  std::string output;
};

// What the test does at the moments a user would pause.
struct Moments {
  std::function<void(HWND picker)> pickerOpen;
  std::function<void(HWND dialog)> dialogFilled;  // before Ok
  std::function<void()> jobStarted;               // Ok pressed, the job running
};

class EndToEnd : public testing::Test {
 public:
  static const fs::path& GnupgHome() { return gnupgHome_; }

 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Encrypt button, "Signed", Browse to the plaintext, ListNames and Bob,
  // Alice as the own user ID, Ok; then Cancel in the chooser shown again.
  void EncryptForBobSignedByAlice(const Moments& moments = {});

  fs::path home_, plaintext_, encrypted_;
  int chooserShownAgain_ = 0;
  std::vector<std::string> pickerRows_;
  std::string recipientField_;

  static fs::path gnupgHome_;

 private:
  void RefreshListing();
  static std::unique_ptr<QTemporaryDir> root_;
  std::string previousDir_;
};

constexpr const char* kPassPhrase = "e2e pass phrase";
constexpr const char* kPlaintext = "Meet me at the old mill at noon.\n";

// gpg on the test's GnuPG home, in batch mode with the pass phrase.
ProgramRun Gpg(const std::vector<std::string>& arguments);
std::string ReadBytes(const fs::path& path);
// The key ID of `name`'s key as the listing shows it (8 hex digits).
std::string KeyIdOf(const std::string& name);

// The docked view `resource` (100: the top toolbar) of the main window.
HWND DockedView(TWindow& window, int resource);

// Saves the whole screen as ARTIFACTS_DIR/name.png.
void Screenshot(const std::string& name);

// The docked view `resource` of a main window (100: the top toolbar).
HWND DockedView(TWindow& window, int resource);

// Makes `userId`'s key in a GnuPG home of its own and writes its public key,
// armoured, to `file`.
void ExportNewKey(const std::string& userId, const fs::path& file);

}  // namespace e2e
