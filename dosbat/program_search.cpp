#include "program_search.hpp"

#include "environment.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <vector>

namespace dosbat {

namespace {

bool hasEnding(std::string_view name, std::string_view ending) {
  return name.size() > ending.size() &&
         equalsIgnoringCase(name.substr(name.size() - ending.size()), ending);
}

std::vector<std::string> nameVariants(std::string_view name) {
  std::vector<std::string> variants{std::string(name)};
  auto addVariant = [&variants](std::string variant) {
    if (!variant.empty() && std::find(variants.begin(), variants.end(), variant) == variants.end())
      variants.push_back(std::move(variant));
  };
  addVariant(lowerCase(name));
  for (std::string_view ending : {".exe", ".com", ".bat"}) {
    if (hasEnding(name, ending)) addVariant(lowerCase(name.substr(0, name.size() - ending.size())));
  }
  return variants;
}

// The folder dosbat itself was started from, where velk30's own programs
// (pgp among them) live; empty when the system cannot tell.
std::string ownFolder() {
  std::string path(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<size_t>(length) >= path.size()) return {};
  path.resize(static_cast<size_t>(length));
  return path.substr(0, path.rfind('/') + 1);
}

// Our own folder first, so a batch's "PGP.EXE" is always velk30's pgp, then
// PATH. Never the current directory: a job runs in the folder of the file it
// works on, and a program lying there must not be run with the user's pass
// phrase at hand.
std::vector<std::string> searchDirectories(const Environment& environment) {
  std::vector<std::string> directories;
  if (std::string own = ownFolder(); !own.empty()) directories.push_back(std::move(own));
  const std::string path = environment.get("PATH").value_or("");
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    if (end > start)  // an empty entry would mean the current directory
      directories.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return directories;
}

// False also for a plain file that may not be run; `denied` then says so.
bool isRunnable(const std::string& path, bool& denied) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (::access(path.c_str(), isBatchFileName(path) ? R_OK : X_OK) == 0) return true;
  denied = true;
  return false;
}

std::optional<std::string> searchFor(std::string_view name, const Environment& environment,
                                     bool& denied) {
  if (name.empty()) return std::nullopt;

  // A name with a directory part is looked for there only; the case
  // variants apply to its last part, since the directories name real ones.
  std::vector<std::string> directories;
  std::string_view baseName = name;
  const size_t slash = name.rfind('/');
  if (slash != std::string_view::npos) {
    directories.emplace_back(name.substr(0, slash + 1));
    baseName = name.substr(slash + 1);
    if (baseName.empty()) return std::nullopt;
  } else {
    directories = searchDirectories(environment);
  }

  for (const std::string& directory : directories) {
    const std::string prefix = directory.ends_with('/') ? directory : directory + '/';
    for (const std::string& variant : nameVariants(baseName)) {
      std::string candidate = prefix + variant;
      if (isRunnable(candidate, denied)) return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace

bool isBatchFileName(std::string_view name) { return hasEnding(name, ".bat"); }

std::optional<std::string> findProgram(std::string_view name, const Environment& environment,
                                       std::string* why) {
  bool denied = false;
  const auto found = searchFor(name, environment, denied);
  if (!found && why) *why = denied ? "Permission denied" : "not found";
  return found;
}

}  // namespace dosbat
