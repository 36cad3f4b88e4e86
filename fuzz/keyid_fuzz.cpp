// The key ID rule on any picked row: the result is what the C library's
// strtok gives for the same steps ("/" then ","), "0x" and at most 6
// characters, and a usable key ID exactly when something follows the "0x".
#include "fileops/keyid.h"
#include "fuzz_check.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The rule as the C library carries it out on a text of at most 254
// characters (what a picker hands over), which ends at its first zero byte.
std::string WithStrtok(const std::string& row) {
  std::vector<char> buffer(row.c_str(), row.c_str() + row.size() + 1);
  char* save = nullptr;
  if (!strtok_r(buffer.data(), "/", &save)) return "0x";
  const char* field = strtok_r(nullptr, ",", &save);
  return "0x" + std::string(field ? field : "").substr(0, 6);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Rows never hold a zero byte: the key table cuts a line at one.
  std::string row(reinterpret_cast<const char*>(data), size);
  row = row.substr(0, row.find('\0'));
  const std::string keyId = ExtractKeyId(row);
  fuzz::CheckEqual(keyId, WithStrtok(row), "key ID of " + fuzz::Shown(row));
  fuzz::Check(keyId.size() <= 8 && keyId.rfind("0x", 0) == 0, "0x and at most 6 characters");
  fuzz::Check(IsUsableKeyId(keyId) == (keyId.size() > 2), "usable exactly when not bare 0x");
  return 0;
}
