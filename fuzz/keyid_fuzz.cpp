// The key ID rule on any picked row: the result is "0x" and the row's key
// ID exactly when the row's first word is a size, a "/" and 1 to 16 hex
// digits (as a regular expression reads it), and "0x" alone otherwise, so
// that nothing but hex digits ever follows the "0x".
#include "fileops/keyid.h"
#include "fuzz_check.h"

#include <cstdint>
#include <regex>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string row(reinterpret_cast<const char*>(data), size);
  if (row.find('\0') != std::string::npos) return 0;  // the key table cuts a row at one
  static const std::regex keyLine("^[0-9]+/([0-9A-Fa-f]{1,16})( |$)");
  std::smatch match;
  const bool isKeyLine = std::regex_search(row, match, keyLine);
  const std::string keyId = ExtractKeyId(row);
  fuzz::CheckEqual(keyId, isKeyLine ? "0x" + match[1].str() : std::string("0x"),
                   "key ID of " + fuzz::Shown(row));
  fuzz::Check(IsUsableKeyId(keyId) == isKeyLine, "usable exactly for a key line");
  return 0;
}
