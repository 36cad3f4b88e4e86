// The case of ASCII letters, whatever the locale: switches, file endings,
// environment names and drive letters change or compare only A-Z and a-z,
// never a byte of a UTF-8 or Latin-1 letter.
#pragma once

#include <string>
#include <string_view>

namespace common {

constexpr bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

constexpr char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char asciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string asciiLowered(std::string text) {
  for (char& c : text) c = asciiLower(c);
  return text;
}

inline std::string asciiUppered(std::string text) {
  for (char& c : text) c = asciiUpper(c);
  return text;
}

// True when `a` and `b` differ at most in the case of ASCII letters.
inline bool asciiEqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  return true;
}

}  // namespace common
