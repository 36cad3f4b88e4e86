// The key table loader on any listing bytes, with the pickers' attribute
// text and with any attribute text: there is at most one row per line,
// the selection names a row or none, and with the pickers' attributes every
// row is words 2, 4, 5 and 6 of its line joined by single blanks. Every row
// is then cut by the key ID rule, as a picker's caller does.
#include "fileops/keyid.h"
#include "fuzz_check.h"
#include "platform/winctl/keylisting.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

const std::string kPickerAttributes = "@TBL(pgpkeys.tab) @DLM(   ) @DISPLAY(2,4,5,6) @INIT(3) @3D4";

void CheckListing(const winctl::KeyListing& listing) {
  const std::string& bytes = *listing.bytes;
  const auto lineEnds = static_cast<std::size_t>(
      std::count(bytes.begin(), bytes.end(), bytes.find('\r') == std::string::npos ? '\n' : '\r'));
  fuzz::Check(listing.rows.size() <= lineEnds + 1, "at most one row per line");
  fuzz::Check(listing.selected >= -1 && listing.selected < static_cast<int>(listing.rows.size()),
              "the selection names a row or none");
  for (const std::string& row : listing.rows) {
    fuzz::Check(row.find('\0') == std::string::npos, "a row ends at a zero byte");
    ExtractKeyId(row);
  }
}

void CheckPickerRows(const winctl::KeyListing& listing) {
  for (const std::string& row : listing.rows) {
    fuzz::Check(row.empty() || (row.front() != ' ' && row.back() != ' '),
                "no blank at either end of " + fuzz::Shown(row));
    fuzz::Check(row.find("  ") == std::string::npos, "single blanks in " + fuzz::Shown(row));
    size_t words = row.empty() ? 0 : 1;
    for (char c : row) words += c == ' ';
    fuzz::Check(words <= 4, "at most the 4 shown words in " + fuzz::Shown(row));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const winctl::KeyListing picker = winctl::SplitKeyListing(input, kPickerAttributes);
  CheckListing(picker);
  CheckPickerRows(picker);

  // A first line of "@" attributes, the rest the listing.
  if (input.rfind('@', 0) == 0) {
    const size_t end = input.find('\n');
    const std::string attributes = input.substr(0, end);
    const std::string bytes = end == std::string::npos ? std::string() : input.substr(end + 1);
    CheckListing(winctl::SplitKeyListing(bytes, attributes));
  }
  return 0;
}
