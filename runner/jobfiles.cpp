#include "jobfiles.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace {

// velk30's batches are small: a line per file of a directory at most.
constexpr off_t kLargestBatch = 64 << 20;

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool IsOwnBatch(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::string text = bytes.str();
  if (text.rfind(" @ECHO OFF\r\n", 0) != 0) return false;
  while (EndsWith(text, "\r\n")) text.resize(text.size() - 2);
  const auto last = text.rfind("\r\n");
  if (last == std::string::npos) return false;
  const std::string line = text.substr(last + 2);
  return line == " del tavrin$$.tmp " || line == " del tavrin$$.tmp" ||
         line == " PGP.EXE -kv > pgpkeys.tab ";  // the key listing's refresh
}

}  // namespace

std::string WhyJobFileTaken(const std::string& name) {
  struct stat info {};
  if (::lstat(name.c_str(), &info) != 0) return std::string();
  const bool semaphore = name.substr(name.rfind('/') + 1) == "tavrin$$.tmp";
  const bool own =
      S_ISREG(info.st_mode) &&
      (semaphore ? info.st_size == 0 : info.st_size <= kLargestBatch && IsOwnBatch(name));
  if (own) return std::string();
  return "\"" + name +
         "\" is already there and is not a file of velk30's jobs (move or rename it, and try "
         "again)";
}

std::string WhyJobFilesTaken(std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (std::string why = WhyJobFileTaken(name); !why.empty()) return why;
  return std::string();
}
