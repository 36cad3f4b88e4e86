#include "io/output_file.h"

#include "base/failure.h"
#include "base/printable.h"
#include "common/write_all.h"
#include "io/scratch_marks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>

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

constexpr char scratchPrefix[] = ".pgp-";
constexpr size_t randomPart = 6;  // the "XXXXXX" of the pattern

// Overwrites what an open file holds with zeros and syncs it: it may be plaintext.
void overwrite(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_size != 0) common::overwriteWithZeros(fd, info.st_size);
}

bool isScratchName(std::string_view name) {
  return name.size() > sizeof scratchPrefix + randomPart && name.starts_with(scratchPrefix) &&
         name[name.size() - randomPart - 1] == '-';
}

// Named scratch files are locked while pgp or its gpg holds them open. One
// that nobody holds was left by a run that died (SIGKILL, a power cut): it
// is overwritten and removed, the first time pgp writes into its directory.
// The directory is listed only where its marks say such a run may have
// made one (scratch_marks.h).
void removeLeftovers(const std::string& dir) {
  static std::set<std::string> swept;
  if (!swept.insert(dir).second || !scratch_marks::mayHoldLeftovers(dir)) return;
  DIR* listing = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!listing) return;
  bool heldOnes = false;
  while (const dirent* entry = ::readdir(listing)) {
    if (!isScratchName(entry->d_name)) continue;
    const std::string path = dir + entry->d_name;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held {
    }, named{};
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid()) {
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        heldOnes = true;
      } else if (::lstat(path.c_str(), &named) == 0 && named.st_ino == held.st_ino &&
                 named.st_dev == held.st_dev) {
        overwrite(fd);
        ::unlink(path.c_str());
      }
    }
    ::close(fd);
  }
  ::closedir(listing);
  scratch_marks::listed(dir, heldOnes);
}

// An unnamed file in dir (O_TMPFILE): nothing of it is left when pgp dies.
// -1 with errno where the file system cannot make one, or /proc (through
// which it is named at the end) is missing.
int createUnnamed(const std::string& dir) {
  if (::access("/proc/self/fd", X_OK) != 0) return -1;
  return ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

// The errors that mean "make a named one instead"; a named one meets the
// same real failures (a missing or read-only directory) and reports them.
bool unnamedUnsupported(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOENT;
}

// A named scratch file, locked. A run sweeping leftovers may have taken it
// between creation and lock; then it is gone and another is made.
int createNamed(std::string& pattern, interruption::TemporaryName& name) {
  const std::string original = pattern;
  for (int attempt = 0; attempt < 8; ++attempt) {
    pattern = original;
    const int fd =
        scratch_marks::making(directoryOf(pattern), [&] { return name.create(pattern); });
    if (fd < 0) return -1;
    struct stat info {};
    if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &info) == 0 && info.st_nlink > 0) return fd;
    ::close(fd);
    name.release();
  }
  errno = EAGAIN;
  return -1;
}

std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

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

std::string fullPath(const std::string& path) {
  if (path.empty() || path == "-" || path.front() == '/') return path;
  char* cwd = ::getcwd(nullptr, 0);
  if (!cwd) return path;
  std::string full = cwd;
  std::free(cwd);
  std::string rest = path;
  while (rest.starts_with("./") || rest.starts_with("/"))
    rest.erase(0, rest.front() == '/' ? 1 : 2);
  if (full.back() != '/') full += '/';
  return full + rest;
}

std::string scratchNameBeside(const std::string& path) {
  // Short enough for any file system's longest name (255 bytes).
  return directoryOf(path) + scratchPrefix + path.substr(nameStart(path)).substr(0, 200) +
         "-XXXXXX";
}

int unnamedScratchFile(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  const int fd = ::open(tmp && *tmp ? tmp : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || !unnamedUnsupported(errno)) return fd;
  std::string pattern = scratchFilePattern(name);
  const int named = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (named >= 0) ::unlink(pattern.c_str());
  return named;
}

int textInInternalCharset(int fd, const std::string& charset) {
  const int copy = unnamedScratchFile("charset");
  if (copy < 0)
    throw Failure(InvalidFileError,
                  std::string("Cannot make a scratch file: ") + std::strerror(errno) + ".");
  const auto fail = [copy](const std::string& what) {
    const std::string why = std::strerror(errno);
    ::close(copy);
    throw Failure(InvalidFileError, what + why + ".");
  };
  char block[65536];
  for (ssize_t n; (n = ::read(fd, block, sizeof block)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("Cannot read the text: ");
    toInternalCharset(charset, block, static_cast<size_t>(n));
    if (!common::writeAll(copy, block, static_cast<size_t>(n)))
      fail("Cannot write a scratch file: ");
  }
  if (fd > STDIN_FILENO) ::close(fd);
  ::lseek(copy, 0, SEEK_SET);
  return copy;
}

std::string scratchFilePattern(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/pgp-" + name + "-XXXXXX";
}

bool fileExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

bool isRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool canReadAgain(int fd, const std::string& path) {
  return fd >= 0 ? ::lseek(fd, 0, SEEK_SET) == 0 : isRegularFile(path);
}

bool isReadableFile(const std::string& path) {
  struct stat info {};
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  if (::access(path.c_str(), R_OK) != 0 || ::stat(path.c_str(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode)) return true;
  errno = EISDIR;
  return false;
}

void requireReadable(const std::string& path, ExitCode code, const std::string& what) {
  if (isReadableFile(path)) return;
  if (errno == ENOENT || errno == ENOTDIR)
    throw Failure(code, what + " '" + path + "' does not exist.");
  throw Failure(code, what + " '" + path + "' cannot be read: " + errorText() + ".");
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
  fd_ = createUnnamed(directoryOf(target_));
  if (fd_ < 0 && unnamedUnsupported(errno)) {
    std::string pattern = scratchPattern();
    fd_ = createNamed(pattern, temporaryName_);
    if (fd_ >= 0) temporary_ = pattern;
  }
  if (fd_ < 0)
    throw Failure(InvalidFileError,
                  "Cannot create output file '" + target_ + "': " + errorText() + ".");
}

std::string OutputFile::scratchPattern() const { return scratchNameBeside(target_); }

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
  interruption::check();
  if (!common::writeAll(fd_, data, size)) failWrite(errno);
}

void OutputFile::requireRoom(int knownError) {
  if (knownError != 0) failWrite(knownError);
  struct stat info {};
  if (::fstat(fd_, &info) != 0) failWrite(errno);
  // Up to the next block's end and one block more: at least one new block.
  const off_t block = info.st_blksize > 0 ? info.st_blksize : 4096;
  const off_t end = (info.st_size / block + 2) * block;
  static const char zeros[1 << 16] = {};
  // Beyond the file size limit a write fails with EFBIG (pgp ignores SIGXFSZ).
  int error = 0;
  for (off_t at = info.st_size; at < end && !error;) {
    const ssize_t n =
        ::pwrite(fd_, zeros, static_cast<size_t>(std::min<off_t>(end - at, sizeof zeros)), at);
    if (n > 0)
      at += n;
    else if (n == 0 || errno != EINTR)
      error = n == 0 ? EIO : errno;
  }
  if (::ftruncate(fd_, info.st_size) != 0 && !error) error = errno;
  if (error) failWrite(error);
}

void OutputFile::failWrite(int error) const {
  throw Failure(InvalidFileError,
                "Cannot write output file '" + target_ + "': " + std::strerror(error) + ".");
}

void OutputFile::retarget(const std::string& target, const std::vector<std::string>& inputs,
                          const Terminal& terminal) {
  target_ = target;
  checkTarget(inputs, terminal);
}

namespace {
std::vector<std::string> written;
bool expected = true;
}  // namespace

const std::vector<std::string>& writtenFiles() { return written; }
bool outputExpected() { return expected; }
void expectNoOutput() { expected = false; }

void OutputFile::sweepLeftovers() const { removeLeftovers(directoryOf(target_)); }

void OutputFile::commit(bool durable) {
  interruption::check();
  sweepLeftovers();
  const auto fail = [this] {
    throw Failure(InvalidFileError,
                  "Cannot write output file '" + target_ + "': " + errorText() + ".");
  };
  // The data stays owner-only, as it was made, until it has the target's
  // name: a run killed on the way leaves no scratch copy others can read.
  if (durable && ::fsync(fd_) != 0) fail();
  if (temporary_.empty()) {
    // An unnamed file gets the target's name, or a scratch name to replace the target by.
    if (replace_) {
      // Locked before it has a scratch name, as named scratch files are:
      // another run's sweep takes an unlocked one for a leftover.
      if (::flock(fd_, LOCK_EX) != 0) fail();
      temporary_ = scratchPattern();
      if (scratch_marks::making(directoryOf(target_), [&] {
            return temporaryName_.link(procPath(fd_), temporary_);
          }) != 0) {
        temporary_.clear();
        fail();
      }
    } else if (::linkat(AT_FDCWD, procPath(fd_).c_str(), AT_FDCWD, target_.c_str(),
                        AT_SYMLINK_FOLLOW) != 0) {
      fail();
    }
  }
  if (!temporary_.empty()) {
    int result;
    if (replace_) {
      result = ::rename(temporary_.c_str(), target_.c_str());
    } else {
      // Never replaces a file that appeared meanwhile.
      result =
          ::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE);
      if (result != 0 && errno == EINVAL) {
        result = ::link(temporary_.c_str(), target_.c_str());
        if (result == 0) ::unlink(temporary_.c_str());
      }
    }
    if (result != 0) fail();
    temporaryName_.release();
    temporary_.clear();
  }
  // In place and complete: a file system that refuses the usual
  // permissions leaves it owner-only, which loses nothing.
  (void)::fchmod(fd_, usualMode());
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(target_.c_str());  // a file system that fails late (NFS) may have lost data
    errno = error;
    fail();
  }
  if (durable) syncDirectory(target_);
  written.push_back(fullPath(target_));
}

void OutputFile::withdraw() {
  const int fd = ::open(target_.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    overwrite(fd);  // it may be plaintext
    ::close(fd);
  }
  ::unlink(target_.c_str());
  written.erase(std::remove(written.begin(), written.end(), fullPath(target_)), written.end());
}

void OutputFile::reset() {
  overwrite(fd_);
  if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) failWrite(errno);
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
    overwrite(fd_);  // the scratch file may hold plaintext
    ::close(fd_);
    fd_ = -1;
  }
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());  // already gone when the handler removed it
    temporaryName_.release();
    temporary_.clear();
  }
}

}  // namespace pgp
