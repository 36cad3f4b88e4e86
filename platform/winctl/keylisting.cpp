/*
 * Turns the text listing of keys named by a table's attribute string into display rows and key
 * entries, and searches those entries. LoadKeyListing reads the file and hands its bytes to
 * SplitKeyListing, which cuts them into lines once and uses them twice: RowText applies the @DLM
 * and @DISPLAY attributes, while ReadEntries parses the raw lines whatever those attributes say.
 * Both number lines alike, so an entry's row is also an index into the rows. Entries point into
 * the listing's byte buffer instead of owning text, so that buffer must outlive them and stay
 * unchanged.
 */
#include "keylisting.h"

#include "common/ascii.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string_view>

namespace winctl {
namespace {

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return common::asciiEqualNoCase(text.substr(0, prefix.size()), prefix);
}

// The C library's atoi: leading blanks, an optional sign, then digits.
long ReadNumber(std::string_view text) {
  std::size_t i = text.find_first_not_of(" \t");
  if (i == std::string_view::npos) return 0;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  long value = 0;
  // Capping after each digit keeps the next multiplication within range: the largest intermediate
  // value is 1,000,000 * 10 + 9, however many digits follow.
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
    value = std::min(value * 10 + (text[i] - '0'), 1'000'000L);
  return negative ? -value : value;
}

// Membership by table lookup: a listing is split one character at a time.
class SeparatorSet {
 public:
  explicit SeparatorSet(std::string_view characters) {
    // Plain char may be signed, so without the cast a byte above 127 would give an index outside
    // the table.
    for (char c : characters) members_[static_cast<unsigned char>(c)] = true;
  }
  bool Contains(char c) const { return members_[static_cast<unsigned char>(c)]; }

 private:
  std::array<bool, 256> members_{};
};

struct TableAttributes {
  SeparatorSet separators{","};
  std::optional<std::vector<long>> shownWords;  // every word when absent; a handful at most
  std::optional<std::string> init;
};

TableAttributes ReadAttributes(const std::string& attributes) {
  TableAttributes result;
  // Only the first four characters count. A present but empty value leaves no separators at all,
  // so each non-empty line is then one word.
  if (auto separators = FindTableAttribute(attributes, "@DLM"))
    result.separators = SeparatorSet(std::string_view(*separators).substr(0, 4));
  if (auto display = FindTableAttribute(attributes, "@DISPLAY")) {
    std::vector<long> shown;
    // The <= lets an empty piece count, including one after a last comma: "1,3" gives 1 and 3,
    // "1," gives 1 and 0. Words are numbered from 1, so a 0 selects nothing, and an empty value
    // hides every word.
    for (std::size_t start = 0; start <= display->size();) {
      const std::size_t comma = std::min(display->find(',', start), display->size());
      shown.push_back(ReadNumber(std::string_view(*display).substr(start, comma - start)));
      start = comma + 1;
    }
    result.shownWords = std::move(shown);
  }
  result.init = FindTableAttribute(attributes, "@INIT");
  return result;
}

// Lines end at a carriage return, and one line feed right after it belongs
// to that line end; a lone line feed is part of the line. A listing without
// any carriage return was written with this platform's own line ends, so
// there a line feed ends a line.
std::vector<std::string_view> SplitLines(std::string_view bytes) {
  const char end = bytes.find('\r') == std::string_view::npos ? '\n' : '\r';
  std::vector<std::string_view> lines;
  lines.reserve(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), end)) + 1);
  std::size_t start = 0;
  // Empty lines between line ends are kept, since dropping one would shift later row numbers. A
  // line end at the very end of the data adds no extra line.
  while (start < bytes.size()) {
    if (bytes[start] == '\0') break;  // a zero byte at the start of a line ends the data
    std::size_t stop = bytes.find(end, start);
    if (stop == std::string_view::npos) stop = bytes.size();
    lines.push_back(bytes.substr(start, stop - start));
    start = stop + 1;
    if (end == '\r' && start < bytes.size() && bytes[start] == '\n') ++start;
  }
  return lines;
}

// A run of separators counts as one, and hidden words are numbered too. With commas, "a,,b,c" and
// words 3 and 1 shown, the row is "a c": line order wins over the order in the attribute.
std::string RowText(std::string_view line, const TableAttributes& attributes) {
  line = line.substr(0, line.find('\0'));  // the line's text ends at a zero byte
  const SeparatorSet& separators = attributes.separators;
  std::string row;
  row.reserve(line.size());
  long number = 0;
  for (std::size_t i = 0;;) {
    while (i < line.size() && separators.Contains(line[i])) ++i;
    if (i == line.size()) break;
    std::size_t stop = i;
    while (stop < line.size() && !separators.Contains(line[stop])) ++stop;
    ++number;
    const auto& shown = attributes.shownWords;
    if (!shown || std::find(shown->begin(), shown->end(), number) != shown->end()) {
      row.append(line.substr(i, stop - i));
      row += ' ';
    }
    i = stop;
  }
  // When the row is empty or all blanks, the search gives npos, and npos + 1 wraps to 0, so the
  // whole row is erased.
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

std::string_view Trimmed(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(" \t\r\n") + 1 - start);
}

// The next blank-separated word of `text` from `at`, moving `at` past it.
std::string_view NextWord(std::string_view text, std::size_t& at) {
  const std::size_t start = std::min(text.find_first_not_of(' ', at), text.size());
  const std::size_t stop = std::min(text.find(' ', start), text.size());
  at = stop;
  return text.substr(start, stop - start);
}

// "2048/1A2B3C4D": digits, "/", hex digits.
bool IsSizeAndKeyId(std::string_view word) {
  const std::size_t slash = word.find('/');
  // Both sides of the slash must be non-empty, because all_of accepts an empty range and would let
  // "/1A" or "2048/" through.
  if (slash == 0 || slash == std::string_view::npos || slash + 1 == word.size()) return false;
  return std::all_of(word.begin(), word.begin() + static_cast<long>(slash), IsDigit) &&
         std::all_of(word.begin() + static_cast<long>(slash) + 1, word.end(), IsHexDigit);
}

// The views point into the line that was read. For a revoked or expired key, userId holds the
// marker text and not a name.
struct KeyLine {
  std::string_view sizeAndKeyId, userId;
  KeyState state = KeyState::Usable;
};

std::optional<KeyLine> ReadKeyLine(std::string_view line) {
  std::size_t at = 0;
  const std::string_view type = NextWord(line, at);
  // The type must begin in the first column: for " pub" the position after the word is 4 but the
  // word has 3 characters, so the line is refused.
  if (at != type.size() || (type != "pub" && type != "sec" && type != "pub@" && type != "sec@"))
    return std::nullopt;
  KeyLine key;
  key.sizeAndKeyId = NextWord(line, at);
  if (!IsSizeAndKeyId(key.sizeAndKeyId)) return std::nullopt;
  NextWord(line, at);  // the date
  key.userId = Trimmed(line.substr(at));
  // The markers are tested before the "@", so a disabled key that is also revoked or expired
  // reports the latter state.
  if (key.userId == "*** KEY REVOKED ***") {
    key.state = KeyState::Revoked;
  } else if (key.userId == "*** KEY EXPIRED ***") {
    key.state = KeyState::Expired;
  } else if (type.back() == '@') {
    key.state = KeyState::Disabled;
  }
  return key;
}

const char* MarkOf(KeyState state) {
  switch (state) {
    case KeyState::Revoked: return " (revoked)";
    case KeyState::Expired: return " (expired)";
    case KeyState::Disabled: return " (disabled)";
    case KeyState::Usable: break;
  }
  return "";
}

// A usable or disabled key line gives an entry at once, and each indented line below it gives
// another with the same key row. A revoked or expired key line gives one only if no user ID
// follows. No line yields two entries, and they stay in row order.
std::vector<KeyEntry> ReadEntries(const std::vector<std::string_view>& lines) {
  std::vector<KeyEntry> entries;
  entries.reserve(lines.size());
  std::optional<KeyLine> key;
  int keyRow = -1;
  std::size_t keyEntries = 0;  // entries of the current key so far
  // Reads the current key, so it may only be called while one is set.
  const auto add = [&](int row, std::string_view userId) {
    entries.push_back({row, keyRow, key->state, key->sizeAndKeyId, userId});
    ++keyEntries;
  };
  // A revoked or expired key without user IDs still shows its key line.
  const auto finishKey = [&] {
    if (key && keyEntries == 0) add(keyRow, key->userId);
    key.reset();
  };
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const std::string_view line = lines[index].substr(0, lines[index].find('\0'));
    const int row = static_cast<int>(index);
    if (key && !line.empty() && line[0] == ' ') {
      if (const std::string_view userId = Trimmed(line); !userId.empty()) {
        add(row, userId);
        continue;
      }
    }
    // Any line that isn't a user ID ends the current key, even a blank one; indented lines after
    // that are skipped until the next key line. This must come before the assignment below, which
    // would overwrite a key still waiting for its own entry.
    finishKey();
    if ((key = ReadKeyLine(line))) {
      keyRow = row;
      keyEntries = 0;
      if (key->state != KeyState::Revoked && key->state != KeyState::Expired) add(row, key->userId);
    }
  }
  // The last key has no later line to end it.
  finishKey();
  return entries;
}

// A row starting with the text wins over its reading as a zero-based index: "3" picks a row
// beginning with "3" if there is one, else the fourth row. Text without a leading number reads as
// 0 and so picks the first row; -1 means no selection.
int InitialSelection(const std::vector<std::string>& rows, const std::optional<std::string>& init) {
  if (!init || init->empty()) return -1;
  const auto found = std::find_if(rows.begin(), rows.end(), [&](const std::string& row) {
    return StartsWithIgnoringCase(row, *init);
  });
  if (found != rows.end()) return static_cast<int>(found - rows.begin());
  const long index = ReadNumber(*init);
  return index >= 0 && index < static_cast<long>(rows.size()) ? static_cast<int>(index) : -1;
}

}  // namespace

std::optional<std::string> FindTableAttribute(const std::string& attributes,
                                              const std::string& keyword) {
  // The search runs on a folded copy but the value is cut from the original, so its case survives,
  // as a file name may need. The offsets agree only while folding keeps every byte in its place.
  const std::string text = FoldCase(attributes);
  const std::string opening = FoldCase(keyword) + "(";
  const std::size_t at = text.find(opening);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t start = at + opening.size();
  const std::size_t close = attributes.find(')', start);
  if (close == std::string::npos) return std::nullopt;
  return attributes.substr(start, close - start);
}

std::string KeyEntry::Text() const {
  std::string text;
  // The 12 covers the blank between the parts and the longest mark, " (disabled)", which has 11
  // characters.
  text.reserve(sizeAndKeyId.size() + userId.size() + 12);
  text.append(sizeAndKeyId).append(" ").append(userId).append(MarkOf(state));
  return text;
}

std::string FoldCase(std::string_view bytes) { return common::asciiLowered(std::string(bytes)); }

// `folded` must be the FoldCase of `bytes`, and the entries must point into `bytes`. With
// `within`, only those entry indexes are tested, and they must be valid; null searches all
// entries. Empty typed text matches every entry.
std::vector<int> FindKeyEntries(const std::vector<KeyEntry>& entries, std::string_view bytes,
                                std::string_view folded, std::string_view typed,
                                const std::vector<int>* within) {
  std::string wanted = FoldCase(typed);
  // "0x1A2B" looks for "1a2b" in key IDs only, while "0x" alone or "0xyz" is searched as ordinary
  // text in user IDs as well.
  const bool keyIdOnly = wanted.size() > 2 && wanted.compare(0, 2, "0x") == 0 &&
                         std::all_of(wanted.begin() + 2, wanted.end(), IsHexDigit);
  if (keyIdOnly) wanted.erase(0, 2);
  // The same place in the folded copy as `part` has in the listing.
  const auto inFolded = [&](std::string_view part) {
    // An empty user ID may be a view with no data pointer, which can't be measured against the
    // buffer.
    if (part.empty()) return std::string_view();
    return folded.substr(static_cast<std::size_t>(part.data() - bytes.data()), part.size());
  };
  const auto holds = [&](const KeyEntry& entry) {
    // Skips the size and the slash: in "2048/1A2B3C4D" the ID starts at 5, so typing "2048"
    // doesn't match a key by its size.
    const std::string_view keyId =
        inFolded(entry.sizeAndKeyId).substr(entry.sizeAndKeyId.find('/') + 1);
    if (keyId.find(wanted) != std::string_view::npos) return true;
    return !keyIdOnly && inFolded(entry.userId).find(wanted) != std::string_view::npos;
  };
  std::vector<int> found;
  if (within) {
    for (int index : *within)
      if (holds(entries[static_cast<std::size_t>(index)])) found.push_back(index);
  } else {
    for (std::size_t index = 0; index < entries.size(); ++index)
      if (holds(entries[index])) found.push_back(static_cast<int>(index));
  }
  return found;
}

KeyListing SplitKeyListing(std::string bytes, const std::string& attributes) {
  const TableAttributes parsed = ReadAttributes(attributes);
  KeyListing listing;
  listing.bytes = std::make_shared<const std::string>(std::move(bytes));
  // Split the stored buffer, not the parameter, which has been moved from; the entries keep these
  // views after the function returns.
  const std::vector<std::string_view> lines = SplitLines(*listing.bytes);
  listing.rows.reserve(lines.size());
  for (std::string_view line : lines) listing.rows.push_back(RowText(line, parsed));
  listing.selected = InitialSelection(listing.rows, parsed.init);
  listing.entries = ReadEntries(lines);
  return listing;
}

KeyListing LoadKeyListing(const std::string& attributes) {
  const auto file = FindTableAttribute(attributes, "@TBL");
  if (!file || file->empty()) return {};
  // Binary mode keeps carriage returns, which SplitLines needs to choose the line end, and makes
  // the size match the bytes read.
  std::ifstream in(*file, std::ios::binary);
  if (!in) return {};
  // Read in one piece of the file's size, checked against the limit; a file
  // still growing (a refresh writing it) gives what it held then.
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0 || static_cast<std::uintmax_t>(size) > kMaxListingBytes) return {};
  in.seekg(0);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), size);
  // A file that shrank after it was measured gives fewer bytes, so the unread zero filling is cut
  // off.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return SplitKeyListing(std::move(bytes), attributes);
}

}  // namespace winctl
