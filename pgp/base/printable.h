#pragma once
// Text from outside (user IDs and names from a key ring, a decrypted message
// shown on the console) made safe to show: control characters are escaped
// as gpg escapes them ("\x1b", "\n"), so that a user ID can neither drive the
// terminal (ESC sequences, BEL) nor fake a line of a listing or a verdict.
// Valid UTF-8 passes unchanged, except the C1 controls it can encode; bytes
// that are not valid UTF-8 are escaped.

#include <cstddef>
#include <string>

namespace pgp {

// Every control character escaped, line breaks too: for one field.
std::string printable(const std::string& text);
// Control characters escaped except line breaks and tabs: for whole texts.
std::string printableLines(const std::string& text);
// Whether text holds a control character other than a tab (C0 or DEL).
bool hasControlCharacter(const std::string& text);

// PGP 2.6's character sets for the text of a text-mode message (-t): the
// text is stored in PGP's internal set and converted from and to the local
// one that +charset names, byte for byte. "cp850" (DOS Western European) is
// stored as LATIN1, as PGP 2.6 stored it; "alt_codes" (DOS Cyrillic, cp866)
// as KOI8, PGP 2.6's internal set for Cyrillic (KOI8 itself, LATIN1 and the
// rest are stored as they are). A character the other set does not hold
// (cp850's box-drawing characters, LATIN1's C1 controls) becomes '?', as
// PGP 2.6 made it. Bytes below 0x80 are never changed.
bool convertsText(const std::string& charset);
void toInternalCharset(const std::string& charset, char* data, size_t size);
void toLocalCharset(const std::string& charset, char* data, size_t size);

}  // namespace pgp
