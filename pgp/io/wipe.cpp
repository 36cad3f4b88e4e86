#include "io/wipe.h"

#include "base/failure.h"
#include "common/write_all.h"
#include "io/output_file.h"
#include "io/scratch_marks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace pgp {
namespace {

std::string errorText() { return errno ? std::strerror(errno) : "unknown error"; }

// Fills block with bytes of the kernel's generator, which never blocks once
// the system has started.
bool fillRandom(std::vector<char>& block) {
  for (size_t done = 0; done < block.size();) {
    const ssize_t n = ::getrandom(block.data() + done, block.size() - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Gives the open file fd, named path, a hidden scratch name beside it
// (scratchNameBeside), which replaces the pattern in `aside`. False with
// errno when it cannot be renamed, or when path no longer names fd's file
// (it was replaced meanwhile; it is then renamed back).
bool renameAside(const std::string& path, int fd, std::string& aside) {
  static constexpr char letters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const std::string pattern = scratchNameBeside(path);
  for (int attempt = 0; attempt < 100; ++attempt) {
    aside = pattern;
    unsigned char random[6];
    if (::getrandom(random, sizeof random, 0) != sizeof random) return false;
    for (size_t i = 0; i < 6; ++i) aside[aside.size() - 6 + i] = letters[random[i] % 62];
    int result = ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE);
    if (result != 0 && errno == EINVAL) {  // a file system without it
      result = ::link(path.c_str(), aside.c_str());
      if (result == 0) ::unlink(path.c_str());
    }
    if (result != 0 && errno == EEXIST) continue;
    if (result != 0) return false;
    struct stat held {
    }, named{};
    if (::fstat(fd, &held) == 0 && ::lstat(aside.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino)
      return true;
    ::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    errno = EBUSY;
    return false;
  }
  errno = EEXIST;
  return false;
}

}  // namespace

bool overwriteWithRandomData(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) return false;
  std::vector<char> block(1 << 16);
  for (off_t left = info.st_size; left > 0;) {
    const size_t size = static_cast<size_t>(std::min<off_t>(left, off_t(block.size())));
    if (!fillRandom(block) || !common::writeAll(fd, block.data(), size)) return false;
    left -= static_cast<off_t>(size);
  }
  return ::fsync(fd) == 0;
}

void wipeOut(const std::string& path) {
  // A named pipe holds nothing to overwrite (and opening it to write would
  // wait for a reader): only its name goes.
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) == 0 && S_ISFIFO(entry.st_mode)) {
    if (::unlink(path.c_str()) != 0)
      throw Failure(InvalidFileError, "Cannot remove '" + path + "': " + errorText() + ".");
    return;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (fd >= 0) ::close(fd);
    throw Failure(InvalidFileError,
                  "Cannot wipe '" + path + "': " + errorText() + "; it was left in place.");
  }
  // Overwritten under a hidden scratch name: a wipe that dies half-way
  // leaves its random bytes where nobody takes them for the file (the next
  // run writing into the directory removes them), and the file's own name
  // holds the whole file or nothing. Locked, so that such a sweep by
  // another run leaves it alone meanwhile.
  std::string aside;
  if (::flock(fd, LOCK_EX) != 0 || !scratch_marks::making(directoryOf(path), [&] {
        return renameAside(path, fd, aside) ? 1 : 0;
      })) {
    const std::string why = errorText();
    ::close(fd);
    throw Failure(InvalidFileError,
                  "Cannot wipe '" + path + "': " + why + "; it was left in place.");
  }
  const bool overwritten = overwriteWithRandomData(fd);
  const std::string why = errorText();
  // Removed while still locked: once the lock goes, a run sweeping the
  // directory takes the scratch name for a leftover, and may remove it first.
  const bool removed = ::unlink(aside.c_str()) == 0;
  const int removeError = errno;
  ::close(fd);
  errno = removeError;
  if (!overwritten)
    throw Failure(InvalidFileError,
                  "Cannot wipe '" + path + "' completely: " + why +
                      (removed ? "; it was removed." : "; what is left of it is '" + aside + "'."));
  if (!removed)
    throw Failure(InvalidFileError,
                  "Cannot remove '" + aside + "', the wiped '" + path + "': " + errorText() + ".");
}

}  // namespace pgp
