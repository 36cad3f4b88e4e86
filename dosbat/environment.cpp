#include "environment.hpp"

#include "common/ascii.h"

#include <algorithm>

extern char** environ;

namespace dosbat {

std::string upperCase(std::string_view text) { return common::asciiUppered(std::string(text)); }

std::string lowerCase(std::string_view text) { return common::asciiLowered(std::string(text)); }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && upperCase(a) == upperCase(b);
}

Environment Environment::fromProcess() {
  Environment environment;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos || equals == 0) continue;
    environment.variables_.emplace_back(std::string(text.substr(0, equals)),
                                        std::string(text.substr(equals + 1)));
  }
  return environment;
}

std::vector<std::pair<std::string, std::string>>::iterator Environment::find(
    std::string_view name) {
  return std::find_if(variables_.begin(), variables_.end(), [name](const auto& variable) {
    return equalsIgnoringCase(variable.first, name);
  });
}

std::optional<std::string> Environment::get(std::string_view name) const {
  for (const auto& [key, value] : variables_) {
    if (equalsIgnoringCase(key, name)) return value;
  }
  return std::nullopt;
}

void Environment::set(std::string_view name, std::string value) {
  const auto existing = find(name);
  if (existing != variables_.end())
    existing->second = std::move(value);
  else
    variables_.emplace_back(upperCase(name), std::move(value));
}

void Environment::remove(std::string_view name) {
  std::erase_if(variables_,
                [name](const auto& variable) { return equalsIgnoringCase(variable.first, name); });
}

std::vector<std::string> Environment::entries() const {
  std::vector<std::string> result;
  result.reserve(variables_.size());
  for (const auto& [key, value] : variables_) result.push_back(key + '=' + value);
  return result;
}

std::string dosPathToNative(std::string_view dosPath) {
  std::string result;
  size_t start = 0;
  while (start <= dosPath.size()) {
    size_t end = dosPath.find_first_of(";:", start);
    if (end == std::string_view::npos) end = dosPath.size();
    if (end > start) {
      if (!result.empty()) result += ':';
      result += dosPath.substr(start, end - start);
    }
    start = end + 1;
  }
  return result;
}

}  // namespace dosbat
