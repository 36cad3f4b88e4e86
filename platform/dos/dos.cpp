#include "dos.h"

#include "common/ascii.h"
#include "common/write_all.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <utility>
#include <vector>

namespace dos {
namespace {

struct InjectedFailure {
  WriteStep step = WriteStep::Create;
  int error = 0;
};
InjectedFailure injected;

// True, with errno set, when a test has made `step` fail.
bool Injected(WriteStep step) {
  if (injected.error == 0 || injected.step != step) return false;
  errno = injected.error;
  return true;
}

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

bool WriteAll(int fd, const std::string& bytes) {
  if (Injected(WriteStep::Write)) return false;
  return common::writeAll(fd, bytes);
}

std::string WithCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Where the bytes of `name` really go: the target of a symbolic link.
std::string Destination(const std::string& name) {
  struct stat info {};
  if (::lstat(name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return name;
  char* target = ::realpath(name.c_str(), nullptr);
  if (!target) return name;
  std::string resolved = target;
  std::free(target);
  return resolved;
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A name beside `path` for its temporary file, short enough for the folder.
std::string TemporaryName(const std::string& path) {
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = path.substr(folder.size()).substr(0, NAME_MAX - 7);
  return folder + base + ".XXXXXX";
}

bool SyncFolder(const std::string& folder) {
  if (Injected(WriteStep::SyncFolder)) return false;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // Some file systems cannot sync a folder; there the rename is as lasting as it gets.
  const bool synced = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
  const int reason = errno;
  ::close(fd);
  errno = reason;
  return synced;
}

}  // namespace

int getdisk() { return 0; }

bool setdisk(int) { return false; }

std::string getcurdir() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return std::string();
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

bool chdir(const std::string& directory) {
  return !directory.empty() && ::chdir(directory.c_str()) == 0;
}

void UpperCaseDriveLetter(std::string& path) {
  if (path.size() >= 2 && common::isAsciiLetter(path[0]) && path[1] == ':')
    path[0] = common::asciiUpper(path[0]);
}

bool FindPlainFile(const std::string& name) {
  struct stat info {};
  return ::stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool CanOpenForReading(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

FileReplacement::FileReplacement(std::string name)
    : name_(std::move(name)), destination_(Destination(name_)) {}

FileReplacement::~FileReplacement() { Abandon(); }

bool FileReplacement::Open(std::string* error) {
  temporary_ = TemporaryName(destination_);
  fd_ = Injected(WriteStep::Create) ? -1 : ::mkostemp(temporary_.data(), O_CLOEXEC);  // 0600
  if (fd_ < 0) {
    temporary_.clear();
    return Fail("cannot create", error);
  }
  return true;
}

bool FileReplacement::Commit(std::string* error) {
  if (fd_ < 0) {
    errno = EBADF;
    return Fail("cannot write", error);
  }
  struct stat old {};
  if (::stat(destination_.c_str(), &old) == 0 && S_ISREG(old.st_mode))
    ::fchmod(fd_, old.st_mode & 07777);
  if (Injected(WriteStep::Sync) || ::fsync(fd_) != 0) return FailWriting(error);
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 || Injected(WriteStep::Close)) return FailWriting(error);
  if (Injected(WriteStep::Rename) || ::rename(temporary_.c_str(), destination_.c_str()) != 0)
    return FailWriting(error);
  temporary_.clear();
  if (!SyncFolder(FolderOf(destination_))) return Fail("cannot sync the folder of", error);
  return true;
}

void FileReplacement::Abandon() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

bool FileReplacement::FailWriting(std::string* error) {
  const int reason = errno;
  Abandon();
  errno = reason;
  return Fail("cannot write", error);
}

bool FileReplacement::Fail(const char* what, std::string* error) {
  const std::string reason = std::strerror(errno);
  const std::string full = FullPath(name_);
  SetError(error, std::string(what) + " " + (full.empty() ? name_ : full) + ": " + reason);
  return false;
}

bool WriteFile(const std::string& name, const std::string& bytes, std::string* error) {
  FileReplacement file(name);
  if (!file.Open(error)) return false;
  if (!WriteAll(file.fd(), bytes)) return file.FailWriting(error);
  return file.Commit(error);
}

bool WriteTextFile(const std::string& name, const std::string& text, std::string* error) {
  return WriteFile(name, WithCrLf(text), error);
}

bool CreateEmptyFile(const std::string& name, std::string* error) {
  return WriteFile(name, std::string(), error);
}

void FailWriteStepForTesting(WriteStep step, int error) { injected = {step, error}; }

bool remove(const std::string& name) { return ::unlink(name.c_str()) == 0; }

std::string FullPath(const std::string& name) {
  if (!name.empty() && name.front() == '/') return name;
  const std::string dir = getcurdir();
  if (dir.empty()) return std::string();
  return dir == "/" ? "/" + name : dir + "/" + name;
}

}  // namespace dos
