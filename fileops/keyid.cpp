#include "keyid.h"

#include <algorithm>

namespace {

// One step of the C library's strtok over `text` from `position`: skips
// leading delimiters, returns the token up to the next delimiter and moves
// `position` past that delimiter. Empty when only delimiters are left.
std::string NextToken(const std::string& text, std::size_t& position, char delimiter) {
  const std::size_t start = text.find_first_not_of(delimiter, std::min(position, text.size()));
  if (start == std::string::npos) {
    position = text.size();
    return {};
  }
  const std::size_t stop = std::min(text.find(delimiter, start), text.size());
  position = stop + 1;
  return text.substr(start, stop - start);
}

}  // namespace

std::string ExtractKeyId(const std::string& row) {
  std::size_t position = 0;
  if (NextToken(row, position, '/').empty()) return "0x";
  return "0x" + NextToken(row, position, ',').substr(0, 6);
}

bool IsUsableKeyId(const std::string& keyId) { return keyId.size() > 2; }
