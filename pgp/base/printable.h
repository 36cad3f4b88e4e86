#pragma once
// Text from outside (user IDs and names from a key ring, a decrypted message
// shown on the console) made safe to show: control characters are escaped
// as gpg escapes them ("\x1b", "\n"), so that a user ID can neither drive the
// terminal (ESC sequences, BEL) nor fake a line of a listing or a verdict.
// Valid UTF-8 passes unchanged, except the C1 controls it can encode; bytes
// that are not valid UTF-8 are escaped.

#include <string>

namespace pgp {

// Every control character escaped, line breaks too: for one field.
std::string printable(const std::string& text);
// Control characters escaped except line breaks and tabs: for whole texts.
std::string printableLines(const std::string& text);
// Whether text holds a control character other than a tab (C0 or DEL).
bool hasControlCharacter(const std::string& text);

}  // namespace pgp
