/*
 * Reads a signed OpenPGP message as a stream of nested byte sources. PacketBody hides the ways a
 * packet can give its length, and a compressed body gets a decompressing source on top, which
 * readPackets walks by calling itself. Literal text goes to the callback piece by piece while
 * signatures are gathered in the SignedMessage, so the text is not held in memory as a whole. Each
 * layer keeps a reference to the one below, which must outlive it. Damage is thrown as a Failure,
 * possibly after part of the text has already reached the callback.
 */
#include "keystore/packet_reader.h"

#include "base/failure.h"

#include <bzlib.h>
#include <zlib.h>
#include <algorithm>

namespace pgp {
namespace {

[[noreturn]] void damaged(const std::string& what) {
  throw Failure(UnknownFileError, "The file is not a PGP file, or it is damaged (" + what + ").");
}

[[noreturn]] void badCompression() {
  throw Failure(DecompressError, "The compressed data of the file is damaged.");
}

// For places where the input may not end. The first byte of a packet is read without it, since the
// end is allowed there.
int requiredByte(ByteSource& source) {
  const int c = source.readByte();
  if (c < 0) damaged("it ends within a packet header");
  return c;
}

uint64_t bigEndian(ByteSource& source, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i)
    value = (value << 8) | static_cast<uint64_t>(requiredByte(source));
  return value;
}

// A new-format length (also the length of each further part of a partial body).
void readNewLength(ByteSource& source, PacketHeader& header) {
  const int first = requiredByte(source);
  header.kind = PacketHeader::Length::Definite;
  if (first < 192) {
    header.length = static_cast<uint64_t>(first);
  } else if (first < 224) {
    // Two bytes cover 192 to 8383: 193 and 10 give (1 << 8) + 10 + 192 = 458.
    header.length = (static_cast<uint64_t>(first - 192) << 8) +
                    static_cast<uint64_t>(requiredByte(source)) + 192;
  } else if (first == 255) {
    header.length = bigEndian(source, 4);
  } else {
    // 224 to 254 announce one part of a longer body, its size a power of two: 0xE9 has 9 in its
    // low five bits, so 512 bytes follow and then another length.
    header.kind = PacketHeader::Length::Partial;
    header.length = uint64_t{1} << (first & 0x1f);
  }
}

constexpr size_t chunkSize = 1 << 16;

// The stored (algorithm 0) contents: the body itself.
class StoredSource : public ByteSource {
 public:
  explicit StoredSource(ByteSource& body) : body_(body) {}
  size_t read(char* data, size_t size) override { return body_.read(data, size); }

 private:
  ByteSource& body_;
};

class InflateSource : public ByteSource {
 public:
  InflateSource(ByteSource& body, bool raw) : body_(body), input_(chunkSize) {
    // Negative window bits tell zlib to expect bare deflate data, without the zlib header and
    // checksum.
    if (inflateInit2(&stream_, raw ? -MAX_WBITS : MAX_WBITS) != Z_OK)
      throw Failure(OutOfMem, "Out of memory for decompression.");
  }
  ~InflateSource() override { inflateEnd(&stream_); }

  size_t read(char* data, size_t size) override {
    stream_.next_out = reinterpret_cast<Bytef*>(data);
    stream_.avail_out = static_cast<uInt>(std::min(size, chunkSize));
    // Goes on until there is output, because inflate may take in input without giving any, and a
    // return of 0 would tell the caller that the data has ended.
    while (!ended_ && stream_.next_out == reinterpret_cast<Bytef*>(data)) {
      if (stream_.avail_in == 0) {
        stream_.avail_in = static_cast<uInt>(body_.read(input_.data(), input_.size()));
        stream_.next_in = reinterpret_cast<Bytef*>(input_.data());
        if (stream_.avail_in == 0)
          badCompression();  // the data ends before the compressed stream does
      }
      const int result = inflate(&stream_, Z_NO_FLUSH);
      // Once set, ended_ makes further reads return 0. Bytes of the body behind the compressed
      // stream are left for readPackets to skip.
      if (result == Z_STREAM_END)
        ended_ = true;
      else if (result != Z_OK)
        badCompression();
    }
    return static_cast<size_t>(reinterpret_cast<char*>(stream_.next_out) - data);
  }

 private:
  ByteSource& body_;
  std::vector<char> input_;
  z_stream stream_{};
  bool ended_ = false;
};

class Bunzip2Source : public ByteSource {
 public:
  explicit Bunzip2Source(ByteSource& body) : body_(body), input_(chunkSize) {
    if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK)
      throw Failure(OutOfMem, "Out of memory for decompression.");
  }
  ~Bunzip2Source() override { BZ2_bzDecompressEnd(&stream_); }

  size_t read(char* data, size_t size) override {
    stream_.next_out = data;
    stream_.avail_out = static_cast<unsigned>(std::min(size, chunkSize));
    // As in InflateSource, the loop ends only with some output or at the end of the stream, so 0
    // means the end.
    while (!ended_ && stream_.next_out == data) {
      if (stream_.avail_in == 0) {
        stream_.avail_in = static_cast<unsigned>(body_.read(input_.data(), input_.size()));
        stream_.next_in = input_.data();
        if (stream_.avail_in == 0) badCompression();
      }
      const int result = BZ2_bzDecompress(&stream_);
      if (result == BZ_STREAM_END)
        ended_ = true;
      else if (result != BZ_OK)
        badCompression();
    }
    return static_cast<size_t>(stream_.next_out - data);
  }

 private:
  ByteSource& body_;
  std::vector<char> input_;
  bz_stream stream_{};
  bool ended_ = false;
};

// Text formats arrive with CR LF line ends; written here with LF, as gpg
// and PGP 2.6 on Unix write them. A CR at the end of a piece waits for the next.
class LocalLineEnds {
 public:
  explicit LocalLineEnds(const std::function<void(const char*, size_t)>& sink) : sink_(sink) {}
  void feed(const char* data, size_t size) {
    std::string out;
    // One more than size, for a CR held back from the piece before.
    out.reserve(size + 1);
    for (size_t i = 0; i < size; ++i) {
      // A held CR is written once the next byte proves not to be a line feed. "a\r" followed by
      // "\nb" gives "a" and "\nb", and "\r\r\n" keeps its first CR.
      if (pendingCr_ && data[i] != '\n') out += '\r';
      pendingCr_ = data[i] == '\r';
      if (!pendingCr_) out += data[i];
    }
    sink_(out.data(), out.size());
  }
  void finish() {
    // A CR that ends the whole text belongs to no CR LF pair and is written after all.
    if (pendingCr_) sink_("\r", 1);
    pendingCr_ = false;
  }

 private:
  const std::function<void(const char*, size_t)>& sink_;
  bool pendingCr_ = false;
};

void readLiteral(ByteSource& body, SignedMessage& message,
                 const std::function<void(const char*, size_t)>& text) {
  // message is shared by all levels of nesting, so a second literal packet is noticed even inside
  // another compressed one.
  if (message.hasLiteralData) damaged("more than one literal data packet");
  message.hasLiteralData = true;
  message.format = static_cast<char>(requiredByte(body));
  // The length is a single byte, so the name takes at most 255 characters.
  message.fileName.resize(static_cast<size_t>(requiredByte(body)));
  body.readExactly(message.fileName.data(), message.fileName.size());
  bigEndian(body, 4);  // the date: PGP 2.6 did not restore it either
  const bool textFormat = message.format == 't' || message.format == 'u';
  LocalLineEnds lineEnds(text);
  std::vector<char> buffer(chunkSize);
  while (const size_t n = body.read(buffer.data(), buffer.size())) {
    if (textFormat)
      lineEnds.feed(buffer.data(), n);
    else
      text(buffer.data(), n);
  }
  // Has no effect for binary data, as only feed sets a pending CR.
  lineEnds.finish();
}

constexpr int deepestCompression = 4;  // a message compressed within itself more often is refused

// A signature is a few hundred bytes; a signature packet far larger is a
// message made to fill the memory (a small compressed packet can unpack to
// gigabytes), and is refused before it does.
constexpr size_t largestSignature = size_t{1} << 20;

std::string signaturePacket(ByteSource& body) {
  std::string signature;
  std::vector<char> buffer(chunkSize);
  while (const size_t n = body.read(buffer.data(), buffer.size())) {
    // Checked before appending, so the string never grows beyond the limit however much the body
    // unpacks to.
    if (signature.size() + n > largestSignature) damaged("a signature packet of more than 1 MiB");
    signature.append(buffer.data(), n);
  }
  // The header is written anew with a definite length, so signatures that came in parts or with no
  // stated length can be joined one after another.
  return packetBytes(SignatureTag, signature);
}

void readPackets(ByteSource& source, SignedMessage& message,
                 const std::function<void(const char*, size_t)>& text, int depth) {
  while (const std::optional<PacketHeader> header = readPacketHeader(source)) {
    PacketBody body(source, *header);
    switch (header->tag) {
      case CompressedDataTag: {
        // depth starts at 0, so four compressed layers are opened and the fifth is refused.
        if (depth >= deepestCompression) damaged("compressed too deeply");
        const std::unique_ptr<ByteSource> inner = decompressed(body);
        readPackets(*inner, message, text, depth + 1);
        break;
      }
      case LiteralDataTag: readLiteral(body, message, text); break;
      case SignatureTag: message.signatures += signaturePacket(body); break;
      case OnePassSignatureTag:
      case MarkerTag:
      case TrustTag: break;
      case PublicKeySessionKeyTag:
      case SymmetricSessionKeyTag: damaged("it is still encrypted");
      default: damaged("an unexpected packet of type " + std::to_string(header->tag));
    }
    // Brings source to the next packet's header whatever the case above left unread; without it,
    // the rest of a body would be taken for a header.
    body.skipAll();
  }
}

}  // namespace

std::optional<PacketHeader> readPacketHeader(ByteSource& source) {
  const int ctb = source.readByte();
  // An end between two packets is the regular end of the data and not damage.
  if (ctb < 0) return std::nullopt;
  // The top bit is set in the first byte of every packet, so plain ASCII text is turned away here.
  if (!(ctb & 0x80)) damaged("not an OpenPGP packet");
  PacketHeader header;
  if (ctb & 0x40) {
    header.tag = ctb & 0x3f;
    readNewLength(source, header);
    return header;
  }
  // The old format holds the tag in four bits and the kind of length in the lowest two: 0x89 is
  // tag 2 with a two-byte length.
  header.tag = (ctb >> 2) & 0x0f;
  switch (ctb & 0x03) {
    case 0: header.length = bigEndian(source, 1); break;
    case 1: header.length = bigEndian(source, 2); break;
    case 2: header.length = bigEndian(source, 4); break;
    // Such a body runs to the end of its source, so no packet can follow it there.
    case 3: header.kind = PacketHeader::Length::Indeterminate; break;
  }
  return header;
}

PacketBody::PacketBody(ByteSource& source, const PacketHeader& header)
    : source_(source),
      kind_(header.kind),
      left_(header.length),
      lastPart_(header.kind != PacketHeader::Length::Partial) {}

size_t PacketBody::read(char* data, size_t size) {
  if (kind_ == PacketHeader::Length::Indeterminate) return source_.read(data, size);
  // The next part's length stands right behind the last byte of the former part, so it may be read
  // only when left_ is 0. A part with a definite length is the last, and may be empty.
  while (left_ == 0 && !lastPart_) {
    PacketHeader part;
    readNewLength(source_, part);
    left_ = part.length;
    lastPart_ = part.kind != PacketHeader::Length::Partial;
  }
  if (left_ == 0 || size == 0) return 0;
  // Never asks for more than the current part holds, as the bytes behind it belong to the next
  // length or packet.
  const size_t n = source_.read(data, static_cast<size_t>(std::min<uint64_t>(size, left_)));
  // The header promised more bytes, so an end here is an error and not a short body.
  if (n == 0) damaged("it ends within a packet");
  left_ -= n;
  return n;
}

std::unique_ptr<ByteSource> decompressed(ByteSource& body) {
  // The first byte of the body names the algorithm; the source returned reads on from there and
  // refers to body, which has to stay alive. An empty body gives a negative value and ends in the
  // throw below.
  switch (body.readByte()) {
    case 0: return std::make_unique<StoredSource>(body);
    case 1: return std::make_unique<InflateSource>(body, true);
    case 2: return std::make_unique<InflateSource>(body, false);
    case 3: return std::make_unique<Bunzip2Source>(body);
  }
  throw Failure(DecompressError, "The file is compressed in a way pgp does not know.");
}

std::string packetBytes(int tag, const std::string& body) {
  // 0xc0 marks the new format, with the tag in the low six bits: tag 2 gives 0xc2.
  std::string packet(1, static_cast<char>(0xc0 | tag));
  const size_t size = body.size();
  if (size < 192) {
    packet += static_cast<char>(size);
  } else if (size < 8384) {
    // The reverse of readNewLength: 458 - 192 = 266 is written as 1 + 192 = 193 and then 10.
    packet += static_cast<char>(((size - 192) >> 8) + 192);
    packet += static_cast<char>((size - 192) & 0xff);
  } else {
    packet += static_cast<char>(0xff);
    for (int shift = 24; shift >= 0; shift -= 8)
      packet += static_cast<char>((size >> shift) & 0xff);
  }
  return packet + body;
}

SignedMessage splitSignedMessage(ByteSource& message,
                                 const std::function<void(const char*, size_t)>& text) {
  SignedMessage result;
  readPackets(message, result, text, 0);
  // Signatures alone are not enough: without a literal packet there is no text they could belong
  // to.
  if (!result.hasLiteralData) damaged("it holds no message");
  return result;
}

}  // namespace pgp
