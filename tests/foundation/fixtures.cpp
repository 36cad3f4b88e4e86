/*
 * Builds the throwaway surroundings a test runs in: files, small tmpfs disks that can be filled or
 * made read-only, and a scratch directory with its own settings and program folders. SetUp moves
 * the process into that directory and hooks message boxes; TearDown undoes the hook, the program
 * folder and the directory change, but leaves XDG_CONFIG_HOME set. UseOwnPrograms and InstallPgp
 * together put dosbat and a scripted pgp side by side.
 */
#include "fixtures.h"

#include "platform/dos/dos.h"
#include "runner/myfuncs.h"
#include "settings/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>
#include <cerrno>
#include <fstream>
#include <sstream>

void WriteFile(const std::string& path, const std::string& bytes) {
  // The path must hold a slash: the part before the last one is made as a directory.
  QDir().mkpath(QString::fromStdString(path.substr(0, path.rfind('/'))));
  std::ofstream(path, std::ios::binary) << bytes;
}

bool Exists(const std::string& path) { return QFileInfo::exists(QString::fromStdString(path)); }

SmallDisk::SmallDisk(const std::string& path, const std::string& options) : path_(path) {
  QDir().mkpath(QString::fromStdString(path));
  mounted_ = ::mount("velk30-test", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
  // MNT_DETACH unmounts even while something still has a file open there.
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

void SmallDisk::FillBlocks() const {
  const int fd = ::open((path_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  const std::string block(4096, 'f');
  // Ends when write fails, normally because no block is left.
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  ::close(fd);
}

void SmallDisk::FillInodes() const {
  for (int i = 0;; ++i) {
    const int fd =
        ::open((path_ + "/filler-" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0600);
    // Empty files use up inodes but no data blocks, so the failing open marks the limit.
    if (fd < 0) break;
    ::close(fd);
  }
}

void SmallDisk::MakeReadOnly() const {
  ::mount("velk30-test", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr);
}

void ScratchTest::SetUp() {
  ASSERT_TRUE(dir_.isValid());
  previousDir_ = dos::getcurdir();
  ASSERT_TRUE(dos::chdir(dir_.path().toStdString()));
  qputenv("XDG_CONFIG_HOME", (dir_.path() + "/config").toUtf8());
  ResetProgramState();
  win::SetMessageBoxHook([this](const win::MessageBoxCall& call) {
    messages.push_back(call);
    // Answering at once keeps a test from waiting for a click.
    return IDOK;
  });
}

void ScratchTest::TearDown() {
  win::SetMessageBoxHook(nullptr);
  win::SetProgramFolder("");
  // Leaves the scratch directory before dir_ is destroyed and removes it.
  dos::chdir(previousDir_);
}

std::string ScratchTest::Path(const std::string& name) const {
  return dir_.path().toStdString() + "/" + name;
}

std::string ScratchTest::SettingsPath() const { return Path("config/velk30/TAVRIN30.INI"); }

void ScratchTest::WriteSettings(const std::string& text) const { WriteFile(SettingsPath(), text); }

void ScratchTest::UseOwnPrograms() {
  const QString programs = QString::fromStdString(Path("programs"));
  QDir().mkpath(programs);
  // QFile::copy never overwrites, so a repeated call keeps the first copy.
  QFile::copy(QCoreApplication::applicationDirPath() + "/dosbat", programs + "/dosbat");
  win::SetProgramFolder(programs.toStdString());
}

void ScratchTest::InstallLoggingPgp(const std::string& extra) {
  // An exit or exec in extra keeps the closing result line from running.
  InstallPgp("#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > pgp-args.txt\n" +
             extra + "echo 0 > /proc/$$/fd/$PGPRESULTFD\n");
}

void ScratchTest::InstallPgp(const std::string& script) {
  const std::string path = Path("programs/pgp");
  WriteFile(path, script);
  QFile::setPermissions(QString::fromStdString(path),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
