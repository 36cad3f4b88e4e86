#pragma once
// ASCII armour for a binary OpenPGP block, as PGP 2.6 wrote it: BEGIN line,
// an optional "Version:" header, a blank line, base64 in lines of 64
// characters, the "=" CRC-24 checksum line and the END line.

#include <string>

namespace pgp {

// blockType: "SIGNATURE", "MESSAGE", ...; version empty: no "Version:" line.
std::string armored(const std::string& binary, const std::string& blockType,
                    const std::string& version);

}  // namespace pgp
