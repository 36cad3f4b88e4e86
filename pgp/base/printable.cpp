#include "base/printable.h"

#include <cstdio>

namespace pgp {
namespace {

void escapeByte(std::string& out, unsigned char c) {
  switch (c) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\f': out += "\\f"; return;
    case '\v': out += "\\v"; return;
    case '\b': out += "\\b"; return;
    case '\0': out += "\\0"; return;
  }
  char hex[8];
  std::snprintf(hex, sizeof hex, "\\x%02x", c);
  out += hex;
}

// Length of the valid UTF-8 sequence at text[i] (a byte of 0x80 or more),
// with its code point; 0 when it is not one.
size_t utf8Sequence(const std::string& text, size_t i, unsigned& codePoint) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  size_t length;
  unsigned minimum;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2, minimum = 0x80, codePoint = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3, minimum = 0x800, codePoint = lead & 0x0f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4, minimum = 0x10000, codePoint = lead & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (byte(i + k) & 0x3f);
  }
  const bool valid = codePoint >= minimum && codePoint <= 0x10ffff &&
                     !(codePoint >= 0xd800 && codePoint <= 0xdfff);
  return valid ? length : 0;
}

std::string escaped(const std::string& text, bool keepLineBreaks) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      const bool control = c < 0x20 || c == 0x7f;
      if (control && !(keepLineBreaks && (c == '\n' || c == '\t')))
        escapeByte(out, c);
      else
        out += static_cast<char>(c);
      ++i;
      continue;
    }
    unsigned codePoint = 0;
    const size_t length = utf8Sequence(text, i, codePoint);
    if (length == 0 || codePoint <= 0x9f) {  // not UTF-8, or a C1 control
      for (size_t k = 0; k < (length ? length : 1); ++k)
        escapeByte(out, static_cast<unsigned char>(text[i + k]));
      i += length ? length : 1;
    } else {
      out.append(text, i, length);
      i += length;
    }
  }
  return out;
}

}  // namespace

std::string printable(const std::string& text) { return escaped(text, false); }

std::string printableLines(const std::string& text) { return escaped(text, true); }

bool hasControlCharacter(const std::string& text) {
  for (unsigned char c : text)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return true;
  return false;
}

}  // namespace pgp
