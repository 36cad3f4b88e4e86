#include "direncrypt_e2e.h"

#include "harness.h"
#include "runner/myfuncs.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace e2e {
namespace {

constexpr int kDirEncryptButton = 122;
constexpr int kScanMs = 40;

bool AllDigits(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

void DirectoryEndToEnd::SetUp() {
  EndToEnd::SetUp();
  directory_ = home_.parent_path() / "s\u00e9cret d\u00eer";
  fs::remove_all(directory_);
  fs::create_directories(directory_ / "sub dir");
  plain_ = {{"plan a.txt", "Meet at noon.\n"},
            {"n\u00f6tes \"b\".txt", "Bring the map.\n"},
            {"r\u00e9sum\u00e9 100%.doc", std::string("\0\1binary\377", 10)}};
  for (const auto& [name, text] : plain_)
    std::ofstream(directory_ / name, std::ios::binary) << text;
  std::ofstream(directory_ / ".hidden") << "hidden\n";
  std::ofstream(directory_ / "sub dir" / "inner.txt") << "inner\n";
  window_ =
      std::make_unique<TMainWindow>(nullptr, "Tavrin(tm) 3.1 - Windows Front End for PGP(tm)");
  ASSERT_TRUE(window_->Create());
  window_->Show(SW_SHOWNORMAL);
}

void DirectoryEndToEnd::TearDown() {
  scanner_.stop();
  window_.reset();
  EndToEnd::TearDown();
}

// The parent of process `pid`, from /proc; 0 when it is gone.
long ParentOf(const std::string& pid) {
  const std::string stat = ReadFile(fs::path("/proc") / pid / "stat");
  const auto close = stat.rfind(')');  // the name may hold blanks and parentheses
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 1));
  std::string state;
  long parent = 0;
  fields >> state >> parent;
  return parent;
}

// Whether `pid` was started by this test's process, directly or not.
bool StartedByThisTest(const std::string& pid) {
  const long self = ::getpid();
  for (long at = std::atol(pid.c_str()), steps = 0; at > 1 && steps < 64; ++steps) {
    if (at == self) return true;
    at = ParentOf(std::to_string(at));
  }
  return false;
}

std::vector<int> ProcessesOfThisTest(const std::string& comm) {
  std::vector<int> found;
  std::error_code error;
  for (const fs::directory_entry& process : fs::directory_iterator("/proc", error)) {
    const std::string pid = process.path().filename().string();
    if (!AllDigits(pid) || !StartedByThisTest(pid)) continue;
    std::string name = ReadFile(process.path() / "comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    if (name == comm) found.push_back(std::atoi(pid.c_str()));
  }
  return found;
}

// The command line and environment of this test's process and of every
// process it started (those of tests running beside it, which may hold the
// same passphrase on their own command lines, are theirs), and every plain
// file under the test's folders (named pipes are not read: one is the
// passphrase's).
void DirectoryEndToEnd::Scan() {
  ++scans_;
  const std::string secret = kDirectoryPassphrase;
  std::error_code error;
  for (const fs::directory_entry& process : fs::directory_iterator("/proc", error)) {
    const std::string pid = process.path().filename().string();
    if (!AllDigits(pid) || !StartedByThisTest(pid)) continue;
    for (const char* part : {"cmdline", "environ"})
      if (ReadFile(process.path() / part).find(secret) != std::string::npos)
        leaks_.push_back("/proc/" + pid + "/" + part + " (" + ReadFile(process.path() / "comm") +
                         ")");
  }
  for (fs::recursive_directory_iterator entry(home_.parent_path(),
                                              fs::directory_options::skip_permission_denied, error);
       entry != fs::recursive_directory_iterator(); entry.increment(error)) {
    if (error) break;
    if (entry->is_symlink(error) || !entry->is_regular_file(error)) continue;
    if (ReadFile(entry->path()).find(secret) != std::string::npos)
      leaks_.push_back(entry->path().string());
  }
}

void DirectoryEndToEnd::EncryptTheDirectory(std::function<void()> secondJob) {
  win::SetMessageBoxHook([this, secondJob](const win::MessageBoxCall& call) {
    told_.push_back(call.text);
    if (secondJob && call.text.rfind("Tavrin will now encrypt the passphrase", 0) == 0)
      QTimer::singleShot(0, secondJob);
    return IDOK;
  });
  QObject::connect(&scanner_, &QTimer::timeout, [this] {
    if (win::IsJobRunning()) Scan();
  });
  scanner_.start(kScanMs);
  harness::Click(DockedView(*window_, 100), kDirEncryptButton);
  const HWND dialog = hThisBox;
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(harness::TextOf(dialog, 124), "");
  harness::Type(dialog, 124, directory_.string());
  harness::Type(dialog, 128, kDirectoryPassphrase);
  harness::Type(dialog, 103, kDirectoryPassphrase);
  harness::Click(dialog, IDOK);
  scanner_.stop();
  Scan();  // and once more when all is done
}

void DirectoryEndToEnd::RestoreTheDirectory(const std::string& passphrase,
                                            std::function<void(HWND)> afterwards, bool browse) {
  win::SetMessageBoxHook([this](const win::MessageBoxCall& call) {
    told_.push_back(call.text);
    return IDOK;
  });
  QObject::disconnect(&scanner_, nullptr, nullptr, nullptr);
  QObject::connect(&scanner_, &QTimer::timeout, [this] {
    if (win::IsJobRunning()) Scan();
  });
  scanner_.start(kScanMs);
  harness::WhenShown(800, [this, passphrase, afterwards, browse](HWND dialog) {
    if (browse)
      BrowseTo(dialog, directory_);
    else
      harness::Type(dialog, kFileField, directory_.string());
    harness::WhenShown(3100, [passphrase, afterwards, dialog](HWND restore) {
      harness::Type(restore, 128, passphrase);
      harness::Type(restore, 103, passphrase);
      harness::Click(restore, IDOK);
      if (IsWindow(restore) && afterwards) {
        afterwards(restore);
        harness::Click(dialog, IDCANCEL);
      }
    });
    harness::Click(dialog, IDOK);
  });
  ClickToolbarButton(kDecryptToolbarButton);
  scanner_.stop();
  Scan();
}

void DirectoryEndToEnd::ExpectEveryPlainFileEncrypted() {
  for (const auto& [name, text] : plain_) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(fs::exists(directory_ / name));
    const fs::path encrypted = directory_ / (name.substr(0, name.rfind('.')) + ".pgp");
    const fs::path decrypted = home_ / "decrypted";
    fs::remove(decrypted);
    const std::string whole = kDirectoryPassphrase;
    const std::string cut = whole.substr(0, 39);
    EXPECT_NE(Gpg({"--no-symkey-cache", "--passphrase", cut, "--output", decrypted.string(),
                   "--decrypt", encrypted.string()})
                  .exitCode,
              0)
        << "the first 39 characters open it";
    fs::remove(decrypted);
    const ProgramRun run = Gpg({"--no-symkey-cache", "--passphrase", whole, "--output",
                                decrypted.string(), "--decrypt", encrypted.string()});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(ReadFile(decrypted), text);
  }
  EXPECT_EQ(ReadFile(directory_ / ".hidden"), "hidden\n");
  EXPECT_EQ(ReadFile(directory_ / "sub dir" / "inner.txt"), "inner\n");
  for (const char* gone : {"passwd.txt", "blkencpt.bat", "tavrin3.bat", "tavrin$$.tmp"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(directory_ / gone))) << gone;
}

}  // namespace e2e
