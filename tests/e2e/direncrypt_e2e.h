// Dir. Encrypt end to end: the main window's toolbar button, dialog 3000,
// the windowless first job (dosbat running pgp -cw for each file, gpg
// underneath) and the second job that keeps the passphrase in
// "passwd.pgp". The directory's name and its files' names hold blanks and
// non-ASCII letters; a hidden file and a subdirectory lie beside them.
// While the jobs run, every process's command line and environment and
// every file under the test's folders are searched for the passphrase.
#pragma once

#include "app/velk30.h"
#include "e2e.h"

#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace e2e {

// With a quote, a blank, "%", "|" and a non-ASCII letter, and longer than
// 39 characters: every character of it counts.
constexpr const char* kDirectoryPassphrase =
    "D\u00efr \"pass\" 100% | w\u00f6rd, and then some m\u00f6re words";

// The processes named `comm` that this test's process started, directly
// or not.
std::vector<int> ProcessesOfThisTest(const std::string& comm);

class DirectoryEndToEnd : public EndToEnd {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Dir. Encrypt on the directory: the passphrase typed twice, Ok, every
  // message answered Ok; `secondJob` runs once the second job's message has
  // been answered, in its wait.
  void EncryptTheDirectory(std::function<void()> secondJob = {});
  // The Decrypt button, the directory typed into dialog 800 (or chosen with
  // Browse, `browse`), Ok, then the
  // passphrase typed twice into dialog 3100 (empty: from "passwd.pgp") and
  // Restore; `afterwards` runs in dialog 3100 when it is still open after
  // the run (a refusal), to close it. Every message is answered Ok and
  // noted in told_; processes and files are searched for the passphrase
  // while the jobs run.
  void RestoreTheDirectory(const std::string& passphrase, std::function<void(HWND)> afterwards = {},
                           bool browse = false);
  // Each plain file is gone and its ".pgp" copy decrypts with the
  // whole passphrase, and only with it (not with its first 39
  // characters), to what it held; the hidden file and the subdirectory are
  // as they were.
  void ExpectEveryPlainFileEncrypted();

  fs::path directory_;
  std::map<std::string, std::string> plain_;  // the plain files and what they held
  std::vector<std::string> told_;             // the messages shown
  std::vector<std::string> leaks_;            // where the passphrase was seen
  int scans_ = 0;

 private:
  void Scan();
  std::unique_ptr<TMainWindow> window_;
  QTimer scanner_;
};

}  // namespace e2e
