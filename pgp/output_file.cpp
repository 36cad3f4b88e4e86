#include "output_file.h"

#include "failure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pgp {
namespace {

size_t nameStart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

// Position of the extension's dot, npos when the name has none.
size_t extensionDot(const std::string& path) {
  const size_t start = nameStart(path);
  const size_t dot = path.rfind('.');
  return dot == std::string::npos || dot <= start ? std::string::npos : dot;
}

std::string errorText() { return std::strerror(errno); }

void syncDirectory(const std::string& path) {
  const std::string dir = directoryOf(path);
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

mode_t usualMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::string dropExtension(const std::string& path) {
  const size_t dot = extensionDot(path);
  return dot == std::string::npos ? path : path.substr(0, dot);
}

std::string forceExtension(const std::string& path, const std::string& extension) {
  return dropExtension(path) + extension;
}

std::string defaultExtension(const std::string& path, const std::string& extension) {
  return hasExtension(path) ? path : path + extension;
}

bool hasExtension(const std::string& path) { return extensionDot(path) != std::string::npos; }

std::string directoryOf(const std::string& path) { return path.substr(0, nameStart(path)); }

bool fileExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat first {
  }, second{};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::string sanitizedFileName(const std::string& stored) {
  std::string name = stored.substr(
      stored.find_last_of("/\\") == std::string::npos ? 0 : stored.find_last_of("/\\") + 1);
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == ':') c = '_';
  while (!name.empty() && (name[0] == '.' || name[0] == '-' || name[0] == ' ')) name.erase(0, 1);
  return name;
}

OutputFile::OutputFile(const std::string& target, const std::vector<std::string>& inputs,
                       const Terminal& terminal, ExitCode declinedCode, bool checkLater)
    : target_(target), declinedCode_(declinedCode) {
  if (!checkLater) checkTarget(inputs, terminal);
  const std::string dir = directoryOf(target_);
  std::string pattern = dir + ".pgp-" + target_.substr(nameStart(target_)) + "-XXXXXX";
  fd_ = temporaryName_.create(pattern);
  if (fd_ < 0)
    throw Failure(InvalidFileError,
                  "Cannot create output file '" + target_ + "': " + errorText() + ".");
  temporary_ = pattern;
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::checkTarget(const std::vector<std::string>& inputs, const Terminal& terminal) {
  for (const std::string& input : inputs)
    if (input == target_ || sameFile(input, target_))
      throw Failure(InvalidFileError,
                    "Output file '" + target_ + "' is the input file; it is not written over.");
  replace_ = false;
  if (fileExists(target_)) {
    if (!terminal.confirm("Output file '" + target_ + "' already exists.  Overwrite", false,
                          "Output file '" + target_ + "' already exists; replacing it"))
      throw Failure(declinedCode_,
                    "Output file '" + target_ + "' already exists; it was not replaced.");
    replace_ = true;
  }
}

void OutputFile::write(const char* data, size_t size) {
  for (size_t done = 0; done < size;) {
    interruption::check();
    const ssize_t n = ::write(fd_, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw Failure(InvalidFileError,
                    "Cannot write output file '" + target_ + "': " + errorText() + ".");
    done += static_cast<size_t>(n);
  }
}

void OutputFile::retarget(const std::string& target, const std::vector<std::string>& inputs,
                          const Terminal& terminal) {
  target_ = target;
  checkTarget(inputs, terminal);
}

void OutputFile::commit(bool durable) {
  interruption::check();
  if ((durable && ::fsync(fd_) != 0) || ::fchmod(fd_, usualMode()) != 0)
    throw Failure(InvalidFileError,
                  "Cannot write output file '" + target_ + "': " + errorText() + ".");
  ::close(fd_);
  fd_ = -1;
  int result;
  if (replace_) {
    result = ::rename(temporary_.c_str(), target_.c_str());
  } else {
    // Never replaces a file that appeared meanwhile.
    result = ::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE);
    if (result != 0 && errno == EINVAL) {
      result = ::link(temporary_.c_str(), target_.c_str());
      if (result == 0) ::unlink(temporary_.c_str());
    }
  }
  if (result != 0)
    throw Failure(InvalidFileError,
                  "Cannot write output file '" + target_ + "': " + errorText() + ".");
  temporaryName_.release();
  temporary_.clear();
  if (durable) syncDirectory(target_);
}

std::string OutputFile::takeAndDiscard() {
  std::string text;
  ::lseek(fd_, 0, SEEK_SET);
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  discard();
  return text;
}

void OutputFile::discard() {
  if (fd_ >= 0) {
    // The temporary file may hold plaintext: overwrite it before removal.
    struct stat info {};
    if (::fstat(fd_, &info) == 0 && info.st_size > 0) {
      std::vector<char> zeros(65536, 0);
      ::lseek(fd_, 0, SEEK_SET);
      for (off_t left = info.st_size; left > 0;) {
        const ssize_t n =
            ::write(fd_, zeros.data(), static_cast<size_t>(std::min<off_t>(left, 65536)));
        if (n <= 0) break;
        left -= n;
      }
      ::fsync(fd_);
    }
    ::close(fd_);
    fd_ = -1;
  }
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());  // already gone when the handler removed it
    temporaryName_.release();
    temporary_.clear();
  }
}

void wipeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (fd >= 0) ::close(fd);
    throw Failure(InvalidFileError,
                  "Cannot wipe '" + path + "': " + errorText() + "; it was left in place.");
  }
  std::vector<char> zeros(1 << 16, 0);
  bool ok = true;
  for (off_t left = info.st_size; left > 0 && ok;) {
    const ssize_t n =
        ::write(fd, zeros.data(), static_cast<size_t>(std::min<off_t>(left, 1 << 16)));
    ok = n > 0;
    left -= n;
  }
  ok = ok && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::unlink(path.c_str()) != 0)
    throw Failure(InvalidFileError, "Cannot wipe '" + path + "': " + errorText() + ".");
}

}  // namespace pgp
