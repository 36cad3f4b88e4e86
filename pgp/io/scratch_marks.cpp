#include "io/scratch_marks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string_view>
#include <vector>

namespace pgp::scratch_marks {
namespace {

constexpr std::string_view kAnyRun = "user.pgp-scratch";
constexpr std::string_view kRunPrefix = "user.pgp-scratch.";

std::string pathOf(const std::string& dir) { return dir.empty() ? "." : dir; }

// The start time of process pid (clock ticks after boot, the 22nd field of
// /proc/PID/stat), which tells it from a later process given the same
// number; empty when there is no such process.
std::string startTime(pid_t pid) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string();
  char buffer[1024];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (n <= 0) return std::string();
  const std::string_view text(buffer, static_cast<size_t>(n));
  size_t at = text.rfind(')');  // the program's name may hold anything
  if (at == std::string_view::npos) return std::string();
  for (int field = 2; field < 22; ++field) {
    at = text.find(' ', at + 1);
    if (at == std::string_view::npos) return std::string();
  }
  const size_t end = text.find(' ', at + 1);
  return std::string(text.substr(at + 1, end == std::string_view::npos ? end : end - at - 1));
}

std::string ownMarkName() { return std::string(kRunPrefix) + std::to_string(::getpid()); }

bool isOwnDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

// The directories this run has marked; the marks go when it ends.
struct OwnMarks {
  std::set<std::string> entered;   // paths, marked or not
  std::set<std::string> unmarked;  // own ones without room for this run's mark
  ~OwnMarks() {
    const std::string name = ownMarkName();
    for (const std::string& path : entered) ::removexattr(path.c_str(), name.c_str());
  }
};

OwnMarks& ownMarks() {
  static OwnMarks marks;
  return marks;
}

// The directories whose "any run" mark this run took away before listing them.
std::set<std::string>& anyRunTaken() {
  static std::set<std::string> taken;
  return taken;
}

void markAnyRun(const std::string& path) {
  ::setxattr(path.c_str(), std::string(kAnyRun).c_str(), "", 0, 0);
}

// The names of dir's marks; false when its attributes cannot be read.
bool markNames(const std::string& path, std::vector<std::string>& names) {
  std::vector<char> list(256);
  while (true) {
    const ssize_t size = ::listxattr(path.c_str(), list.data(), list.size());
    if (size >= 0) {
      for (size_t at = 0; at < static_cast<size_t>(size);) {
        const std::string name(list.data() + at);
        at += name.size() + 1;
        if (name.starts_with(kAnyRun)) names.push_back(name);
      }
      return true;
    }
    if (errno != ERANGE) return false;
    list.resize(list.size() * 2);
  }
}

// True when the run that entered mark `name` on path has ended.
bool runEnded(const std::string& path, const std::string& name) {
  char started[64];
  const ssize_t size = ::getxattr(path.c_str(), name.c_str(), started, sizeof started);
  if (size < 0) return errno != ENODATA;  // unreadable: taken for ended, so listed
  char* end = nullptr;
  const long pid = std::strtol(name.c_str() + kRunPrefix.size(), &end, 10);
  if (*end != '\0' || pid <= 0) return true;
  return startTime(static_cast<pid_t>(pid)) != std::string(started, static_cast<size_t>(size));
}

}  // namespace

int making(const std::string& dir, const std::function<int()>& make) {
  const std::string path = pathOf(dir);
  OwnMarks& marks = ownMarks();
  if (marks.entered.insert(path).second && isOwnDirectory(path)) {
    // Without /proc no run can tell whether another still runs.
    const std::string started = startTime(::getpid());
    if (started.empty() ||
        ::setxattr(path.c_str(), ownMarkName().c_str(), started.data(), started.size(), 0) != 0)
      marks.unmarked.insert(path);
  }
  // Set before and after: a listing that takes it away in between may have
  // missed the scratch file about to be made.
  const bool anyRun = marks.unmarked.count(path) > 0;
  if (anyRun) markAnyRun(path);
  const int result = make();
  const int error = errno;  // make's, for its caller
  if (anyRun) markAnyRun(path);
  errno = error;
  return result;
}

bool mayHoldLeftovers(const std::string& dir) {
  const std::string path = pathOf(dir);
  std::vector<std::string> names;
  if (!isOwnDirectory(path) || !markNames(path, names)) return true;
  for (const std::string& name : names) {
    if (name == kAnyRun) {
      // Taken away before the listing, set again by a run making a
      // scratch file meanwhile, or after it when a held one was met.
      if (::removexattr(path.c_str(), name.c_str()) == 0) anyRunTaken().insert(path);
      return true;
    }
    if (name.starts_with(kRunPrefix) && runEnded(path, name)) return true;
  }
  return false;
}

void listed(const std::string& dir, bool heldOnes) {
  const std::string path = pathOf(dir);
  std::vector<std::string> names;
  if (!isOwnDirectory(path) || !markNames(path, names)) return;
  if (heldOnes) {
    if (anyRunTaken().count(path)) markAnyRun(path);
    return;
  }
  for (const std::string& name : names)
    if (name.starts_with(kRunPrefix) && runEnded(path, name))
      ::removexattr(path.c_str(), name.c_str());
}

}  // namespace pgp::scratch_marks
