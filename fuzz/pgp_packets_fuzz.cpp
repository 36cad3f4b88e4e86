// pgp's packet reader on any file, bare and through the armour decoder: it
// takes the message apart or refuses it with a Failure, never anything else,
// and keeps no more in memory than a signature can need, however large the
// packets claim to be or decompress to.
#include "fuzz_check.h"
#include "pgp/base/failure.h"
#include "pgp/io/byte_source.h"
#include "pgp/keystore/packet_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

class MemorySource : public pgp::ByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data), left_(size) {}
  size_t read(char* out, size_t size) override {
    const size_t n = std::min(size, left_);
    std::memcpy(out, data_, n);
    data_ += n;
    left_ -= n;
    return n;
  }

 private:
  const uint8_t* data_;
  size_t left_;
};

void Split(pgp::ByteSource& source) {
  try {
    size_t text = 0;
    const pgp::SignedMessage message =
        pgp::splitSignedMessage(source, [&](const char*, size_t n) { text += n; });
    fuzz::Check(message.hasLiteralData, "a message taken apart has literal data");
    fuzz::Check(message.fileName.size() <= 255, "a stored name has at most 255 bytes");
  } catch (const pgp::Failure& failure) {
    fuzz::Check(failure.what()[0] != '\0', "a refusal says why");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemorySource bare(data, size);
  Split(bare);

  MemorySource text(data, size);
  pgp::ArmorDecoder armored(text);
  try {
    if (armored.blockType() == "SIGNED MESSAGE") return 0;
  } catch (const pgp::Failure&) {
    return 0;  // no armour in it
  }
  Split(armored);
  return 0;
}
