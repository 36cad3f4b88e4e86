#include "redirections.hpp"

#include "console.hpp"
#include "environment.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dosbat {

namespace {

bool isPlainFileOrAbsent(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode);
}

}  // namespace

OpenedRedirections::~OpenedRedirections() { finish(false); }

OpenedRedirections::OpenedRedirections(OpenedRedirections&& other) noexcept
    : fds_(std::move(other.fds_)),
      replacements_(std::move(other.replacements_)),
      input_(other.input_),
      output_(other.output_) {
  other.fds_.clear();
  other.replacements_.clear();
  other.input_ = other.output_ = -1;
}

bool OpenedRedirections::open(const std::vector<Redirection>& redirections) {
  for (const Redirection& redirection : redirections) {
    const bool nul = equalsIgnoringCase(redirection.file, "NUL");
    const std::string file = nul ? "/dev/null" : redirection.file;
    int fd = -1;
    std::unique_ptr<dos::FileReplacement> replacement;
    switch (redirection.kind) {
      case Redirection::Kind::Input: fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC); break;
      case Redirection::Kind::Append:
        fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        break;
      case Redirection::Kind::Output:
        if (nul || !isPlainFileOrAbsent(file)) {
          fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        } else {
          replacement = std::make_unique<dos::FileReplacement>(file);
          if (replacement->Open()) fd = replacement->fd();
        }
        break;
    }
    if (fd < 0) {
      writeErrorLine(redirection.kind == Redirection::Kind::Input ? "File not found"
                                                                  : "File creation error");
      finish(false);
      return false;
    }
    if (replacement)
      replacements_.push_back(std::move(replacement));  // owns its descriptor
    else
      fds_.push_back(fd);
    (redirection.kind == Redirection::Kind::Input ? input_ : output_) = fd;
  }
  return true;
}

void OpenedRedirections::finish(bool completed) {
  for (const auto& replacement : replacements_) {
    std::string error;
    if (completed && !replacement->Commit(&error)) writeErrorLine(error);
  }
  replacements_.clear();  // those not committed are thrown away
  closeAll();
}

void OpenedRedirections::closeAll() {
  for (const int fd : fds_) ::close(fd);
  fds_.clear();
  input_ = output_ = -1;
}

}  // namespace dosbat
