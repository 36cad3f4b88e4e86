// The batch's environment: what SET changes, %NAME% reads and every started
// program inherits. Names match without regard to case, as in DOS.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dosbat {

std::string upperCase(std::string_view text);
std::string lowerCase(std::string_view text);
bool equalsIgnoringCase(std::string_view a, std::string_view b);

class Environment {
 public:
  static Environment fromProcess();

  std::optional<std::string> get(std::string_view name) const;
  // A name not yet present is stored in upper case, as DOS stores it; an
  // existing one keeps its spelling, so SET PATH=... changes the real PATH.
  void set(std::string_view name, std::string value);
  void remove(std::string_view name);

  // "NAME=value" texts in their order, as SET lists them and execve wants them.
  std::vector<std::string> entries() const;

 private:
  std::vector<std::pair<std::string, std::string>>::iterator find(std::string_view name);

  std::vector<std::pair<std::string, std::string>> variables_;
};

// A PATH value as DOS writes it ("a;b") in the platform's form ("a:b").
// Empty entries are dropped: DOS ignores them, POSIX would read them as the
// current directory.
std::string dosPathToNative(std::string_view dosPath);

}  // namespace dosbat
