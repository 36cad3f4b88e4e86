#include "dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <vector>

namespace dos {
namespace {

std::string LastError() { return std::strerror(errno); }

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

bool WriteAll(int fd, const std::string& bytes) {
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
  return true;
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

bool WriteTextFile(const std::string& name, const std::string& text, std::string* error) {
  std::string temp = name + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // created 0600
  if (fd < 0) {
    SetError(error, "cannot create " + FullPath(name) + ": " + LastError());
    return false;
  }
  const bool ok = WriteAll(fd, WithCrLf(text)) && ::fsync(fd) == 0;
  const std::string reason = LastError();
  if (::close(fd) != 0 || !ok) {
    ::unlink(temp.c_str());
    SetError(error, "cannot write " + FullPath(name) + ": " + reason);
    return false;
  }
  if (::rename(temp.c_str(), name.c_str()) != 0) {
    SetError(error, "cannot write " + FullPath(name) + ": " + LastError());
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

bool CreateEmptyFile(const std::string& name, std::string* error) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    SetError(error, "cannot create " + FullPath(name) + ": " + LastError());
    return false;
  }
  ::close(fd);
  return true;
}

bool remove(const std::string& name) { return ::unlink(name.c_str()) == 0; }

std::string FullPath(const std::string& name) {
  if (!name.empty() && name.front() == '/') return name;
  const std::string dir = getcurdir();
  return dir == "/" ? "/" + name : dir + "/" + name;
}

}  // namespace dos
