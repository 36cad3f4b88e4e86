#include "io/armor_writer.h"

#include <cstdint>

namespace pgp {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(const std::string& data) {
  std::string text;
  for (size_t i = 0; i < data.size(); i += 3) {
    uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(data[i])) << 16;
    if (i + 1 < data.size())
      group |= static_cast<uint32_t>(static_cast<unsigned char>(data[i + 1])) << 8;
    if (i + 2 < data.size()) group |= static_cast<unsigned char>(data[i + 2]);
    text += alphabet[(group >> 18) & 63];
    text += alphabet[(group >> 12) & 63];
    text += i + 1 < data.size() ? alphabet[(group >> 6) & 63] : '=';
    text += i + 2 < data.size() ? alphabet[group & 63] : '=';
  }
  return text;
}

// RFC 4880's CRC-24.
std::string crc24(const std::string& data) {
  uint32_t crc = 0xB704CE;
  for (unsigned char byte : data) {
    crc ^= static_cast<uint32_t>(byte) << 16;
    for (int bit = 0; bit < 8; ++bit) {
      crc <<= 1;
      if (crc & 0x1000000) crc ^= 0x1864CFB;
    }
  }
  crc &= 0xFFFFFF;
  return std::string{static_cast<char>(crc >> 16), static_cast<char>((crc >> 8) & 0xff),
                     static_cast<char>(crc & 0xff)};
}

}  // namespace

std::string armored(const std::string& binary, const std::string& blockType,
                    const std::string& version) {
  std::string text = "-----BEGIN PGP " + blockType + "-----\n";
  if (!version.empty()) text += "Version: " + version + "\n";
  text += "\n";
  const std::string encoded = base64(binary);
  for (size_t i = 0; i < encoded.size(); i += 64) text += encoded.substr(i, 64) + "\n";
  return text + "=" + base64(crc24(binary)) + "\n-----END PGP " + blockType + "-----\n";
}

}  // namespace pgp
