// Restoring a directory that Dir. Encrypt made, through the Decrypt button:
// dialog 800 given the directory, dialog 3100 for its passphrase, then pgp
// and gpg decrypting every file back. Beside the encrypted files lie files
// Dir. Encrypt did not make: a plain file, one encrypted for Bob, one
// encrypted with another passphrase, a hidden file and a subdirectory.
#include "direncrypt_e2e.h"

#include "harness.h"

#include <fstream>
#include <map>

namespace e2e {
namespace {

class DirectoryRestore : public DirectoryEndToEnd {
 protected:
  void SetUp() override {
    DirectoryEndToEnd::SetUp();
    plain_["\u00e0 %PATH% \"quoted\".txt"] = "percent and quotes\n";
    for (const auto& [name, text] : plain_)
      std::ofstream(directory_ / name, std::ios::binary) << text;
    EncryptTheDirectory();
    told_.clear();
    std::ofstream(directory_ / "keep me.txt") << "not encrypted\n";
    std::ofstream(home_ / "for bob.txt") << "for Bob\n";
    std::ofstream(home_ / "other phrase.txt") << "another passphrase\n";
    ASSERT_EQ(Gpg({"--trust-model", "always", "-r", "Bob", "-o",
                   (directory_ / "for bob.pgp").string(), "-e", (home_ / "for bob.txt").string()})
                  .exitCode,
              0);
    ASSERT_EQ(Gpg({"-o", (directory_ / "zz other phrase.pgp").string(), "--symmetric",
                   (home_ / "other phrase.txt").string()})
                  .exitCode,
              0);
    notMade_ = Snapshot(
        {"keep me.txt", "for bob.pgp", "zz other phrase.pgp", ".hidden", "sub dir/inner.txt"});
  }

  std::map<std::string, std::string> Snapshot(const std::vector<std::string>& names) const {
    std::map<std::string, std::string> bytes;
    for (const std::string& name : names) bytes[name] = ReadBytes(directory_ / name);
    return bytes;
  }

  std::map<std::string, std::string> Everything() const {
    std::map<std::string, std::string> bytes;
    for (const auto& entry : fs::recursive_directory_iterator(directory_))
      if (entry.is_regular_file())
        bytes[fs::relative(entry.path(), directory_).string()] = ReadBytes(entry.path());
    return bytes;
  }

  static std::string EncryptedOf(const std::string& name) {
    return name.substr(0, name.rfind('.')) + ".pgp";
  }

  void ExpectEveryOriginalBack() {
    for (const auto& [name, text] : plain_) {
      SCOPED_TRACE(name);
      EXPECT_EQ(ReadBytes(directory_ / name), text);
      EXPECT_FALSE(fs::exists(directory_ / EncryptedOf(name)));
    }
    EXPECT_EQ(Snapshot({"keep me.txt", "for bob.pgp", "zz other phrase.pgp", ".hidden",
                        "sub dir/inner.txt"}),
              notMade_);
    for (const char* gone : {"blkdecpt.bat", "tavrin3.bat", "tavrin$$.tmp"})
      EXPECT_FALSE(fs::exists(fs::symlink_status(directory_ / gone))) << gone;
  }

  std::map<std::string, std::string> notMade_;
};

const std::string kLeft =
    "\n  for bob.pgp: is not encrypted with a passphrase alone, so Dir. Encrypt did not make it"
    "\n  keep me.txt: is not encrypted"
    "\n  zz other phrase.pgp: the passphrase does not open it, so Dir. Encrypt did not make it "
    "with this passphrase";

TEST_F(DirectoryRestore, TypedPassphraseRestoresEveryFileAndLeavesTheRest) {
  RestoreTheDirectory(kDirectoryPassphrase);
  ExpectEveryOriginalBack();
  ASSERT_FALSE(told_.empty());
  EXPECT_EQ(told_.back(), "Restored 4 of 5 encrypted files in \"" + directory_.string() +
                              "\".\n\nLeft as they were (3):" + kLeft);
  EXPECT_GT(scans_, 1);
  EXPECT_TRUE(leaks_.empty()) << leaks_.front();
}

TEST_F(DirectoryRestore, PassphraseFromPasswdPgpAndPasswdPgpRemovedOnceAllIsBack) {
  // As Dir. Encrypt's second job keeps it: for the own key, signed.
  std::ofstream(home_ / "phrase", std::ios::binary) << kDirectoryPassphrase;
  ASSERT_EQ(Gpg({"--trust-model", "always", "-r", "Alice", "-u", "Alice", "-o",
                 (directory_ / "passwd.pgp").string(), "-se", (home_ / "phrase").string()})
                .exitCode,
            0);
  fs::remove(home_ / "phrase");
  RestoreTheDirectory("", {}, true);
  ExpectEveryOriginalBack();
  EXPECT_FALSE(fs::exists(directory_ / "passwd.pgp"));
  ASSERT_FALSE(told_.empty());
  EXPECT_EQ(told_.back(), "Restored 4 of 5 encrypted files in \"" + directory_.string() +
                              "\".\n\nLeft as they were (3):" + kLeft +
                              "\n\nEvery file is restored, so \"passwd.pgp\" is no longer "
                              "needed: it was removed.");
  EXPECT_TRUE(leaks_.empty()) << leaks_.front();
}

TEST_F(DirectoryRestore, WrongPassphraseChangesNothing) {
  const auto before = Everything();
  RestoreTheDirectory("not the passphrase",
                      [](HWND restore) { harness::Click(restore, IDCANCEL); });
  EXPECT_EQ(Everything(), before);
  ASSERT_FALSE(told_.empty());
  EXPECT_EQ(told_.back(),
            "The passphrase does not open \"n\u00f6tes \"b\".pgp\", the first file "
            "to restore. Nothing was changed.");
}

// Cancel once the first file is back: every file is encrypted or
// restored, never both nor half of either.
TEST_F(DirectoryRestore, CancelLeavesEveryFileEncryptedOrRestored) {
  win::SetProgressHook([](int done, int, const std::string&) { return done >= 1; });
  RestoreTheDirectory(kDirectoryPassphrase);
  win::SetProgressHook(nullptr);
  int restored = 0;
  for (const auto& [name, text] : plain_) {
    SCOPED_TRACE(name);
    const bool plain = fs::exists(directory_ / name),
               encrypted = fs::exists(directory_ / EncryptedOf(name));
    EXPECT_NE(plain, encrypted);
    if (plain) {
      ++restored;
      EXPECT_EQ(ReadBytes(directory_ / name), text);
    }
  }
  EXPECT_GE(restored, 1);
  ASSERT_FALSE(told_.empty());
  EXPECT_NE(told_.back().find("Not restored, as the run was stopped"), std::string::npos)
      << told_.back();
}

}  // namespace
}  // namespace e2e
