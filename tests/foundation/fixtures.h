// Shared fixtures: a scratch directory that is made current, a private
// configuration folder for the settings file, and recorded message boxes.
#pragma once

#include "platform/win/win.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <string>
#include <vector>

using testsupport::ReadFile;
void WriteFile(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);

// A small tmpfs mounted at `path` (made if missing) while the object lives:
// a disk that fills up or is read-only, under the program's real paths.
// Mounting needs root (CI runs as root); where it is not possible,
// `mounted()` is false and the test skips.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& path, const std::string& options = "size=64k");
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  // Takes every free block with one file, "filler".
  void FillBlocks() const;
  // Takes every free inode with empty files "filler-N".
  void FillInodes() const;
  void MakeReadOnly() const;

 private:
  std::string path_;
  bool mounted_ = false;
};

#define MOUNT_OR_SKIP(disk) \
  if (!(disk).mounted()) GTEST_SKIP() << "cannot mount a small file system here (needs root)"

class ScratchTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Full path of `name` inside the scratch directory.
  std::string Path(const std::string& name) const;
  std::string SettingsPath() const;
  void WriteSettings(const std::string& text) const;
  // Makes Path("programs") the program's folder, holding a copy of the real
  // command processor, so that a stand-in for pgp can be put beside it.
  void UseOwnPrograms();
  // Puts an executable stand-in for pgp (a shell script) into that folder.
  void InstallPgp(const std::string& script);
  // Installs the stand-in for pgp that logs: it writes each argument it
  // receives on a line of "pgp-args.txt" in the job's directory, as
  // "[argument]", runs `extra` shell lines, then, when they let it get that
  // far, states its result as pgp does (only the first line stated counts).
  void InstallLoggingPgp(const std::string& extra = "");

  std::vector<win::MessageBoxCall> messages;

 private:
  // A name with a blank and a non-ASCII letter, as users' folders have.
  QTemporaryDir dir_{QDir::tempPath() + QStringLiteral("/velk30 t\u00ebst-XXXXXX")};
  std::string previousDir_;
};
