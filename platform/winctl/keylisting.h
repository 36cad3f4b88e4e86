// The key table's rows, loaded from its attribute text.
//
// The attribute text names the listing file and how its lines become rows:
//   "@TBL(file)"       the text file whose lines become the rows
//   "@DLM(chars)"      the word separators, at most 4 of them ("," without it)
//   "@DISPLAY(2,4,5)"  the word numbers (from 1) a row shows (all without it)
//   "@INIT(text)"      the first row beginning with the text is selected, or
//                      else the row whose zero-based index the text reads as
// Keywords are found anywhere in the text, letter case ignored; a parameter
// is everything between the parentheses, blanks included.
//
// Kept free of widgets so that the rules can be tested and timed on their own.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace winctl {

// A listing file of this size or more is not shown at all.
constexpr std::size_t kMaxListingBytes = 64000;
// Lines after this many are not listed.
constexpr std::size_t kMaxListingRows = 896;

struct KeyListing {
  std::vector<std::string> rows;
  int selected = -1;  // zero-based row index, -1 for none
};

// The parameter of `keyword` ("@TBL") in `attributes`, or nothing when the
// attribute is absent.
std::optional<std::string> FindTableAttribute(const std::string& attributes,
                                              const std::string& keyword);

// Rows and initial selection made from the bytes of a listing file.
KeyListing SplitKeyListing(const std::string& bytes, const std::string& attributes);

// Reads the "@TBL" file (a name without a directory lives in the current
// directory) and splits it. No "@TBL" attribute, a file that cannot be read,
// or one of kMaxListingBytes or more gives no rows and no selection.
KeyListing LoadKeyListing(const std::string& attributes);

}  // namespace winctl
