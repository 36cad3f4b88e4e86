#include "keyid.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr std::size_t kLongestKeyId = 16;

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

std::string ExtractKeyId(const std::string& row) {
  const std::string word = row.substr(0, row.find(' '));
  const std::size_t slash = word.find('/');
  if (slash == 0 || slash == std::string::npos) return "0x";
  const std::string keyId = word.substr(slash + 1);
  if (!std::all_of(word.begin(), word.begin() + static_cast<long>(slash), IsDigit) ||
      keyId.empty() || keyId.size() > kLongestKeyId ||
      !std::all_of(keyId.begin(), keyId.end(), IsHexDigit))
    return "0x";
  return "0x" + keyId;
}

bool IsUsableKeyId(const std::string& keyId) { return keyId.size() > 2; }
