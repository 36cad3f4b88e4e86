// The key ID rule of the recipient pickers.
//
// A picker hands back the row text of the picked key's own line in the key
// listing, which begins with the key's size, a "/" and its key ID
// ("2048/1A2B3C4D Alice <alice@example.org>"). The key ID taken from it is
// "0x" and the whole hex key ID: pgp finds a key by any run of hex digits of
// its key ID, so a shorter cut could name another key as well, and the first
// match would serve.
#pragma once

#include <string>

// "0x" followed by the key ID of a row whose first word is a size, a "/"
// and 1 to 16 hex digits; "0x" alone for any other row, so that nothing
// but hex digits ever follows the "0x" and it stays one argument.
std::string ExtractKeyId(const std::string& row);

// True when an extracted key ID holds more than the bare "0x", so that the
// caller puts it into its field.
bool IsUsableKeyId(const std::string& keyId);
