// What every fuzz target shares: a failed property prints what was expected
// and what came, then aborts, so libFuzzer keeps the input as a crash.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

// Bytes shown with C escapes, so a mismatch in blanks or control characters
// can be read.
inline std::string Shown(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      out += escape;
    }
  }
  return out + "\"";
}

[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "property failed: %s\n", what.c_str());
  std::abort();
}

inline void Check(bool holds, const std::string& what) {
  if (!holds) Fail(what);
}

inline void CheckEqual(const std::string& got, const std::string& expected,
                       const std::string& what) {
  if (got != expected) Fail(what + ": got " + Shown(got) + ", expected " + Shown(expected));
}

}  // namespace fuzz
