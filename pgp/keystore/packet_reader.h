#pragma once
// A small reader of OpenPGP packets (RFC 4880), enough to take a signed
// message apart: old and new packet headers, partial body lengths, the
// compressed-data packet (ZIP, ZLIB, BZip2), one-pass signatures, literal
// data and signature packets.

#include "io/byte_source.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pgp {

enum PacketTag : int {
  SignatureTag = 2,
  PublicKeySessionKeyTag = 1,
  SymmetricSessionKeyTag = 3,
  OnePassSignatureTag = 4,
  CompressedDataTag = 8,
  MarkerTag = 10,
  LiteralDataTag = 11,
  TrustTag = 12,
  SecretKeyTag = 5,
  PublicKeyTag = 6,
  UserIdTag = 13,
  PublicSubkeyTag = 14,
  UserAttributeTag = 17,
};

struct PacketHeader {
  int tag = 0;
  enum class Length { Definite, Partial, Indeterminate } kind = Length::Definite;
  uint64_t length = 0;  // the body's (Definite) or its first part's (Partial) length
};

// The next packet header, or nullopt at the clean end of the data.
std::optional<PacketHeader> readPacketHeader(ByteSource& source);

// One packet's body, whatever its length encoding; partial lengths are followed
// from part to part.
class PacketBody : public ByteSource {
 public:
  PacketBody(ByteSource& source, const PacketHeader& header);
  size_t read(char* data, size_t size) override;

 private:
  ByteSource& source_;
  PacketHeader::Length kind_;
  uint64_t left_;  // bytes left in this part
  bool lastPart_;
};

// The decompressed contents of a compressed-data packet's body, whose first
// byte names the algorithm (0 none, 1 ZIP, 2 ZLIB, 3 BZip2).
std::unique_ptr<ByteSource> decompressed(ByteSource& body);

// A packet written back with a new-format header.
std::string packetBytes(int tag, const std::string& body);

struct SignedMessage {
  char format = 'b';       // literal data format: 'b' binary, 't' text, 'u' UTF-8 text
  std::string fileName;    // the name the sender stored
  std::string signatures;  // every signature packet, as a detached signature
  bool hasLiteralData = false;
};

// Reads a (possibly compressed) signed or plain message, passes its literal
// data to `text` (text formats with local line ends) and collects its
// signature packets. Throws Failure(UnknownFileError) for what is not such a
// message, Failure(DecompressError) for damaged compressed data.
SignedMessage splitSignedMessage(ByteSource& message,
                                 const std::function<void(const char*, size_t)>& text);

}  // namespace pgp
