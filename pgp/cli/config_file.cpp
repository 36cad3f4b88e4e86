/*
 * Finds the configuration file in a directory and builds Settings from it, with a warning for
 * whatever is left out. readConfigFile() takes the first name that exists, readWhole() checks and
 * loads the file, and applyLines() hands each line to applySetting(). A refused line leaves the
 * other lines in force. Ring names get their directory last, once all lines have been applied.
 */
#include "cli/config_file.h"

#include "base/failure.h"
#include "base/printable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pgp {
namespace {

constexpr off_t largestConfigFile = 64 * 1024;

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The value after "=": a quoted one as written between its quotes, else up
// to a comment.
std::string valueOf(std::string text) {
  text = trimmed(text);
  // Text behind the closing quote is dropped, and a "#" between the quotes is kept. Without a
  // closing quote the comment rule below applies.
  if (text.size() >= 2 && text.front() == '"') {
    const size_t close = text.find('"', 1);
    if (close != std::string::npos) return text.substr(1, close - 1);
  }
  // A "#" starts a comment only at the beginning or after a blank: "Ann#2 # me" gives "Ann#2".
  for (size_t hash = text.find('#'); hash != std::string::npos; hash = text.find('#', hash + 1))
    if (hash == 0 || text[hash - 1] == ' ' || text[hash - 1] == '\t')
      return trimmed(text.substr(0, hash));
  return text;
}

// The whole file, or why it is not read.
std::string readWhole(const std::string& path, std::string& why) {
  // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO; the file's type is
  // known only after fstat().
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    return {};
  }
  struct stat info {};
  std::string text;
  // The checks use the open descriptor, so they concern the very file that is read, even if the
  // path is replaced meanwhile.
  if (::fstat(fd, &info) != 0)
    why = std::strerror(errno);
  else if (!S_ISREG(info.st_mode))
    why = "it is not a regular file";
  else if (info.st_uid != ::geteuid())
    why = "it belongs to another user";
  else if (info.st_mode & (S_IWGRP | S_IWOTH))
    why = "others may change it (chmod go-w fixes that)";
  else if (info.st_size > largestConfigFile)
    why = "it is larger than 64 KiB";
  if (!why.empty()) {
    ::close(fd);
    return {};
  }
  char block[8192];
  for (ssize_t n; (n = ::read(fd, block, sizeof block)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      why = std::strerror(errno);
      break;
    }
    text.append(block, static_cast<size_t>(n));
    // The file may have grown since fstat(), so the limit is applied to the bytes actually read.
    if (text.size() > static_cast<size_t>(largestConfigFile)) {
      why = "it is larger than 64 KiB";
      break;
    }
  }
  ::close(fd);
  if (why.empty() && text.find('\0') != std::string::npos) why = "it is not a text file";
  return why.empty() ? text : std::string();
}

void applyLines(ConfigFile& config, const std::string& text) {
  size_t number = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    // The CR goes first, or the control character test would refuse the lines of a CR LF file.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (number == 1 && line.rfind("\xef\xbb\xbf", 0) == 0) line.erase(0, 3);
    const std::string where = "'" + config.path + "' line " + std::to_string(number) + ": ";
    if (hasControlCharacter(line)) {
      config.warnings.push_back(where + "a control character; the line is ignored.");
      continue;
    }
    line = trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    const size_t equals = line.find('=');
    const std::string name = trimmed(valueOf(line.substr(0, equals)));
    std::string setting = name;
    // The "=" is kept only if the line had one: "Armor" alone means on, "Armor =" means off.
    if (equals != std::string::npos) setting += "=" + valueOf(line.substr(equals + 1));
    try {
      applySetting(config.settings, setting);
    } catch (const Failure& failure) {
      config.warnings.push_back(where + failure.what() + " The line is ignored.");
    }
  }
}

std::string inDirectory(const std::string& dir, const std::string& name) {
  // An empty name stays empty, since it stands for GnuPG's own ring.
  if (name.empty() || name[0] == '/') return name;
  return dir + (dir.empty() || dir.back() == '/' ? "" : "/") + name;
}

}  // namespace

std::string pgpDirectory() {
  if (const char* path = std::getenv("PGPPATH"); path && *path) return path;
  if (const char* home = std::getenv("GNUPGHOME"); home && *home) return home;
  if (const char* user = std::getenv("HOME")) return std::string(user) + "/.gnupg";
  return ".gnupg";
}

ConfigFile readConfigFile(const std::string& dir) {
  ConfigFile config;
  // PGP 2.6 on Unix took ".pgprc" first.
  for (const char* name : {".pgprc", "config.txt"}) {
    const std::string path = inDirectory(dir, name);
    struct stat info {};
    // lstat() also finds a dangling symbolic link, which then gets a warning instead of being
    // passed over.
    if (::lstat(path.c_str(), &info) != 0) continue;
    config.path = printable(path);
    std::string why;
    const std::string text = readWhole(path, why);
    if (!why.empty()) {
      config.warnings.push_back("The configuration file '" + config.path + "' is not read: " + why +
                                ".");
      // A refused ".pgprc" does not fall back to "config.txt"; the defaults stay in force.
      return config;
    }
    applyLines(config, text);
    Settings& s = config.settings;
    s.pubRing = inDirectory(dir, s.pubRing);
    s.secRing = inDirectory(dir, s.secRing);
    return config;
  }
  return config;
}

}  // namespace pgp
