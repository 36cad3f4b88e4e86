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

// A listing file larger than this is not shown at all (the picker says so):
// 1 GiB, some ten million keys, far more than any keyring holds, and less
// than what holding the listing's rows and entries costs in memory.
constexpr std::size_t kMaxListingBytes = std::size_t{1} << 30;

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

// The listing's bytes with the letters A to Z lowered, everything else as it
// is: what finding a key compares against, made once per listing.
std::string FoldCase(std::string_view bytes);

// Finding a key as the user types: the indices of the entries whose key ID
// or user ID (its e-mail address included) holds `typed`, letters A to Z in
// either case, as PGP matches user IDs; "0x" in front of hex digits holds
// against the key ID alone. `folded` is FoldCase of `bytes`, the bytes the
// entries point into. With `within`, only those entries (in order) are
// looked at: what a longer text holds, its shorter part held too.
std::vector<int> FindKeyEntries(const std::vector<KeyEntry>& entries, std::string_view bytes,
                                std::string_view folded, std::string_view typed,
                                const std::vector<int>* within = nullptr);

// Reads the "@TBL" file (a name without a directory lives in the current
// directory) and splits it. No "@TBL" attribute, a file that cannot be read,
// or one larger than kMaxListingBytes gives no rows and no selection.
KeyListing LoadKeyListing(const std::string& attributes);

}  // namespace winctl
