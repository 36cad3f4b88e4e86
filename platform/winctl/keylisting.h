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
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace winctl {

// A listing file of this size or more is not shown at all.
constexpr std::size_t kMaxListingBytes = 64000;
// Lines after this many are not listed.
constexpr std::size_t kMaxListingRows = 896;

// What a picker shows of a listing in PGP 2.6's -kv format. The rows stay
// as loaded (the program reads them by index); on top of them a picker
// offers one entry for every user ID of every key, with the key's size and
// ID in front of the whole user ID:
//
//   pub  2048/1A2B3C4D 2024/01/01 Alice <alice@example.org>  ->  row 3, key row 3
//                                 Alice at work <a@work>     ->  row 4, key row 3
//
// A key line starts at the line's first column with "pub" or "sec" ("pub@"
// for a disabled key), then the size, "/" and the hex key ID, then the
// date; its further user IDs follow on indented lines. A key whose user-ID
// place reads "*** KEY REVOKED ***" or "*** KEY EXPIRED ***" shows its user
// IDs from the lines below, marked. Header, count and blank lines, and
// anything else, give no entry.
enum class KeyState : unsigned char { Usable, Revoked, Expired, Disabled };

struct KeyEntry {
  int row;     // the row this entry stands for
  int keyRow;  // the row of its key's own line
  KeyState state;
  // Within the listing's bytes, which the listing keeps: "2048/1A2B3C4D"
  // and the whole user ID.
  std::string_view sizeAndKeyId, userId;

  // What the picker shows: "2048/1A2B3C4D Alice at work <a@work>", with
  // " (revoked)", " (expired)" or " (disabled)" behind.
  std::string Text() const;
};

struct KeyListing {
  std::vector<std::string> rows;
  int selected = -1;  // zero-based row index, -1 for none
  std::vector<KeyEntry> entries;
  std::shared_ptr<const std::string> bytes;  // what the entries point into
};

// The parameter of `keyword` ("@TBL") in `attributes`, or nothing when the
// attribute is absent.
std::optional<std::string> FindTableAttribute(const std::string& attributes,
                                              const std::string& keyword);

// Rows, entries and initial selection made from the bytes of a listing file.
KeyListing SplitKeyListing(std::string bytes, const std::string& attributes);

// Reads the "@TBL" file (a name without a directory lives in the current
// directory) and splits it. No "@TBL" attribute, a file that cannot be read,
// or one of kMaxListingBytes or more gives no rows and no selection.
KeyListing LoadKeyListing(const std::string& attributes);

}  // namespace winctl
