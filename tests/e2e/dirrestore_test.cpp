// Restoring a directory that Dir. Encrypt made, through the Decrypt button:
// dialog 800 given the directory, dialog 3100 for its passphrase, then pgp
// and gpg decrypting every file back. Beside the encrypted files lie files
// Dir. Encrypt did not make: a plain file, one encrypted for Bob, one
// encrypted with another passphrase, a hidden file and a subdirectory.
#include "direncrypt_e2e.h"

#include "harness.h"
#include "runner/bulkplan.h"

#include <csignal>
#include <fstream>
#include <map>
#include <random>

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
    for (const std::string& name : names) bytes[name] = ReadFile(directory_ / name);
    return bytes;
  }

  std::map<std::string, std::string> Everything() const {
    std::map<std::string, std::string> bytes;
    for (const auto& entry : fs::recursive_directory_iterator(directory_))
      if (entry.is_regular_file())
        bytes[fs::relative(entry.path(), directory_).string()] = ReadFile(entry.path());
    return bytes;
  }

  static std::string EncryptedOf(const std::string& name) {
    return name.substr(0, name.rfind('.')) + ".pgp";
  }

  void ExpectEveryOriginalBack() {
    for (const auto& [name, text] : plain_) {
      SCOPED_TRACE(name);
      EXPECT_EQ(ReadFile(directory_ / name), text);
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

// An original's name already taken, and a ".pgp" of the directory's
// passphrase that holds a file of another name: both are left as they
// are and named, nothing is overwritten, what pgp wrote for the foreign one
// goes again, and "passwd.pgp" stays, as not every file came back.
TEST_F(DirectoryRestore, NothingIsOverwrittenAndPasswdPgpStaysUntilAllIsBack) {
  std::ofstream(directory_ / "plan a.txt") << "a newer plan\n";
  std::ofstream(home_ / "elsewhere.txt") << "from elsewhere\n";
  ASSERT_EQ(Gpg({"--passphrase", kDirectoryPassphrase, "--set-filename", "other name.txt", "-o",
                 (directory_ / "renamed.pgp").string(), "--symmetric",
                 (home_ / "elsewhere.txt").string()})
                .exitCode,
            0);
  std::ofstream(directory_ / "passwd.pgp") << "kept for the own key";
  const std::string renamed = ReadFile(directory_ / "renamed.pgp");
  const std::string planEncrypted = ReadFile(directory_ / "plan a.pgp");
  RestoreTheDirectory(kDirectoryPassphrase);
  EXPECT_EQ(ReadFile(directory_ / "plan a.txt"), "a newer plan\n");
  EXPECT_EQ(ReadFile(directory_ / "plan a.pgp"), planEncrypted);
  EXPECT_EQ(ReadFile(directory_ / "renamed.pgp"), renamed);
  EXPECT_FALSE(fs::exists(directory_ / "other name.txt"));
  EXPECT_EQ(ReadFile(directory_ / "passwd.pgp"), "kept for the own key");
  for (const auto& [name, text] : plain_) {
    if (name == "plan a.txt") continue;
    EXPECT_EQ(ReadFile(directory_ / name), text) << name;
  }
  ASSERT_FALSE(told_.empty());
  EXPECT_EQ(told_.back(),
            "Restored 3 of 6 encrypted files in \"" + directory_.string() +
                "\".\n\nLeft as they were (6):"
                "\n  for bob.pgp: is not encrypted with a passphrase alone, so Dir. Encrypt did "
                "not make it"
                "\n  keep me.txt: is not encrypted"
                "\n  plan a.txt: is not encrypted"
                "\n  plan a.pgp: its original name \"plan a.txt\" is taken by another file, which "
                "stays as it is"
                "\n  renamed.pgp: holds \"other name.txt\", which Dir. Encrypt would have "
                "encrypted into \"other name.pgp\", so it did not make it"
                "\n  zz other phrase.pgp: the passphrase does not open it, so Dir. Encrypt did not "
                "make it with this passphrase"
                "\n\n\"passwd.pgp\" is kept: files encrypted with its passphrase are left.");
}

// A file of the user's named like the restore's batch: nothing runs.
TEST_F(DirectoryRestore, OwnFileNamedLikeTheJobsBatchIsNeverOverwritten) {
  std::ofstream(directory_ / "blkdecpt.bat") << "my own batch\n";
  const auto before = Everything();
  RestoreTheDirectory(kDirectoryPassphrase,
                      [](HWND restore) { harness::Click(restore, IDCANCEL); });
  EXPECT_EQ(Everything(), before);
  ASSERT_FALSE(told_.empty());
  EXPECT_EQ(told_.back(),
            "The directory cannot be restored here: \"blkdecpt.bat\" is already there and is "
            "not a file of velk30's jobs (move or rename it, and try again). Nothing was "
            "changed.");
}

// Entries that differ, even only after their 39th character: the mismatch
// message, the dialog stays open with what was typed, and nothing runs.
TEST_F(DirectoryRestore, PassphrasesThatDifferAreAMismatchAndNothingRuns) {
  const auto before = Everything();
  win::SetMessageBoxHook([this](const win::MessageBoxCall& call) {
    told_.push_back(call.text);
    return IDOK;
  });
  const std::string first = std::string(kDirectoryPassphrase) + "1";
  const std::string again = std::string(kDirectoryPassphrase) + "2";
  bool stayedOpen = false;
  harness::WhenShown(800, [&](HWND dialog) {
    harness::Type(dialog, kFileField, directory_.string());
    harness::WhenShown(3100, [&](HWND restore) {
      harness::Type(restore, 128, first);
      harness::Type(restore, 103, again);
      harness::Click(restore, IDOK);
      stayedOpen = IsWindow(restore) && harness::TextOf(restore, 128) == first &&
                   harness::TextOf(restore, 103) == again;
      harness::Click(restore, IDCANCEL);
      harness::Click(dialog, IDCANCEL);
    });
    harness::Click(dialog, IDOK);
  });
  ClickToolbarButton(kDecryptToolbarButton);
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(told_, std::vector<std::string>{"Passphrase mismatch.  Please try again."});
  EXPECT_EQ(Everything(), before);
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
      EXPECT_EQ(ReadFile(directory_ / name), text);
    }
  }
  EXPECT_GE(restored, 1);
  ASSERT_FALSE(told_.empty());
  EXPECT_NE(told_.back().find("Not restored, as the run was stopped"), std::string::npos)
      << told_.back();
}

// PGP killed in the middle of decrypting: every file is still encrypted or
// restored whole, never half (a restored file's name appears only when it
// is complete), nothing else is left in the directory, and the files whose
// PGP was killed are named as not restored.
// A batch of many files takes a while: the ".pgp" copies of the files
// restored so far go while it still decrypts the others, each only once
// its original is back whole under its name.
TEST_F(DirectoryRestore, EncryptedCopiesGoWhileTheBatchRunsOnlyAfterTheirOriginals) {
  // Three rounds of one run per processor, each decryption made slow by
  // the largest iteration count.
  const int count = 2 * BulkParallelRuns() + 1;
  for (int i = 0; i < count; ++i) {
    const std::string name = "Seite " + std::to_string(i) + " \u00e9.txt";
    plain_[name] = "page " + std::to_string(i) + "\n";
    std::ofstream(home_ / name, std::ios::binary) << plain_[name];
    ASSERT_EQ(
        Gpg({"--passphrase", kDirectoryPassphrase, "--s2k-count", "65011712", "-o",
             (directory_ / EncryptedOf(name)).string(), "--symmetric", (home_ / name).string()})
            .exitCode,
        0);
  }
  int goneWhileRunning = 0;
  win::SetProgressHook([&](int done, int all, const std::string&) {
    int gone = 0;
    for (const auto& [name, bytes] : plain_) {
      if (fs::exists(directory_ / EncryptedOf(name))) continue;
      ++gone;
      EXPECT_EQ(ReadFile(directory_ / name), bytes) << name << ": its copy went first";
    }
    // The first file is restored alone, before the batch.
    if (done < all && gone > 1) ++goneWhileRunning;
    return false;
  });
  RestoreTheDirectory(kDirectoryPassphrase);
  win::SetProgressHook(nullptr);
  EXPECT_GT(goneWhileRunning, 0);
  ExpectEveryOriginalBack();
}

TEST_F(DirectoryRestore, KilledMidWayEveryFileIsEncryptedOrRestoredWhole) {
  std::mt19937 random(7);
  std::map<std::string, std::string> more;
  for (int i = 0; i < 20; ++i) {
    std::string bytes(64 * 1024, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    more["more " + std::to_string(i) + ".bin"] = bytes;
    std::ofstream(home_ / ("more " + std::to_string(i) + ".bin"), std::ios::binary) << bytes;
  }
  // Encrypted as Dir. Encrypt does, with the directory's passphrase.
  for (const auto& [name, text] : more)
    ASSERT_EQ(Gpg({"--passphrase", kDirectoryPassphrase, "-o",
                   (directory_ / (name.substr(0, name.rfind('.')) + ".pgp")).string(),
                   "--symmetric", (home_ / name).string()})
                  .exitCode,
              0);
  for (const auto& [name, text] : more) plain_[name] = text;
  int killed = 0;
  win::SetProgressHook([&killed](int done, int, const std::string& text) {
    if (killed == 0 && done >= 1 && text.find("Now decrypting") != std::string::npos)
      for (const int pid : ProcessesOfThisTest("pgp")) killed += ::kill(pid, SIGKILL) == 0;
    return false;
  });
  RestoreTheDirectory(kDirectoryPassphrase);
  win::SetProgressHook(nullptr);
  EXPECT_GT(killed, 0);
  int stillEncrypted = 0;
  for (const auto& [name, text] : plain_) {
    SCOPED_TRACE(name);
    const bool plain = fs::exists(directory_ / name);
    const bool encrypted = fs::exists(directory_ / EncryptedOf(name));
    EXPECT_TRUE(plain || encrypted);
    if (plain) {
      EXPECT_EQ(ReadFile(directory_ / name), text);
    }
    stillEncrypted += encrypted;
  }
  EXPECT_GT(stillEncrypted, 0);
  for (const auto& entry : fs::directory_iterator(directory_)) {
    const std::string name = entry.path().filename().string();
    const bool expected =
        plain_.count(name) || notMade_.count(name) || name == "sub dir" ||
        (name.ends_with(".pgp") && plain_.count(name.substr(0, name.size() - 4) + ".txt")) ||
        (name.ends_with(".pgp") && plain_.count(name.substr(0, name.size() - 4) + ".bin")) ||
        (name.ends_with(".pgp") && plain_.count(name.substr(0, name.size() - 4) + ".doc"));
    EXPECT_TRUE(expected) << "left in the directory: " << name;
  }
  ASSERT_FALSE(told_.empty());
  EXPECT_NE(told_.back().find("Not restored, as PGP failed"), std::string::npos) << told_.back();
}

}  // namespace
}  // namespace e2e
