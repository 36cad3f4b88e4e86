// The key ID extraction rule of the recipient pickers.
//
// A picked row of the key listing begins with the key's size, a "/" and its
// key ID ("1024/1A2B3C4D Alice <alice@example.org>"); PGP accepts "0x" and
// the first six digits of the key ID as a user ID.
#pragma once

#include <string>

// "0x" followed by at most the first 6 characters of the key ID field: the
// text after the first "/"-delimited token, up to the next "," or the end,
// with leading "," skipped. A row without a "/" after its first token, or
// with nothing behind it, gives "0x" alone.
std::string ExtractKeyId(const std::string& row);

// True when an extracted key ID holds more than the bare "0x", so that the
// caller puts it into its field.
bool IsUsableKeyId(const std::string& keyId);
