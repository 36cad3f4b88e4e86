// Rules of pgp that need no gpg: the armour's Version line, signed messages
// split into their text and signatures, written armour read back.

#include "base/failure.h"
#include "base/printable.h"
#include "base/secret_string.h"
#include "cli/command_line.h"
#include "io/armor_filter.h"
#include "io/armor_writer.h"
#include "io/byte_source.h"
#include "io/output_file.h"
#include "keystore/keyblock.h"
#include "keystore/keybox.h"
#include "keystore/keyring.h"
#include "keystore/listing.h"
#include "keystore/packet_reader.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <unistd.h>
#include <zlib.h>
#include <algorithm>
#include <functional>
#include <set>

using namespace pgp;

namespace {

// A line is a Version header only inside the header lines of an armour block. The signed text also
// has a line starting "Version:", but it comes after the blank line that ends the headers, so it
// must pass unchanged, while the signature block's own line turns from "GnuPG v2" into "2.6.2".
TEST(ArmorFilter, WritesTheAskedVersionLine) {
  std::string out;
  ArmorVersionFilter filter("2.6.2", [&](const std::string& text) { out += text; });
  const std::string armour =
      "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\nVersion: text stays\n"
      "-----BEGIN PGP SIGNATURE-----\nVersion: GnuPG v2\nComment: c\n\nAAAA\n"
      "-----END PGP SIGNATURE-----\n";
  // Fed in awkward pieces, as a pipe delivers it.
  for (size_t i = 0; i < armour.size(); i += 7)
    filter.feed(armour.data() + i, std::min<size_t>(7, armour.size() - i));
  // The result is compared only after finish(), so text the filter may hold back between pieces is
  // counted too.
  filter.finish();
  EXPECT_EQ(out,
            "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\nVersion: text stays\n"
            "-----BEGIN PGP SIGNATURE-----\nVersion: 2.6.2\nComment: c\n\nAAAA\n"
            "-----END PGP SIGNATURE-----\n");
}

// Messages made byte by byte, in the header and length forms OpenPGP allows.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string data) : data_(std::move(data)) {}
  size_t read(char* data, size_t size) override {
    // position_ never passes the end, so the subtraction can't wrap. At the end n is 0, which
    // tells the reader that the data is over.
    const size_t n = std::min(size, data_.size() - position_);
    data_.copy(data, n, position_);
    position_ += n;
    return n;
  }

 private:
  std::string data_;
  size_t position_ = 0;
};

// The highest byte comes first: 300 in 2 bytes gives 0x01 0x2c. Higher bits that don't fit are
// dropped, so callers must pick enough bytes for the value.
std::string bigEndianBytes(size_t value, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xff);
  return out;
}

// Old-format header with a 1, 2 or 4 byte length, or 0 for indeterminate.
std::string oldPacket(int tag, const std::string& body, int lengthBytes) {
  // The low two bits of the header byte name the length form: tag 11 with 4 length bytes gives
  // 0x80 | 0x2c | 2 = 0xae. Type 3 writes no length, so the packet runs to the end of its data and
  // nothing may follow it.
  const int type = lengthBytes == 1 ? 0 : lengthBytes == 2 ? 1 : lengthBytes == 4 ? 2 : 3;
  return static_cast<char>(0x80 | (tag << 2) | type) +
         (type == 3 ? "" : bigEndianBytes(body.size(), lengthBytes)) + body;
}

// New-format header with partial lengths of 2^power bytes, then a final definite part.
std::string partialPacket(int tag, const std::string& body, int power) {
  std::string out(1, static_cast<char>(0xc0 | tag));
  size_t at = 0;
  // The comparison is strict so that a non-empty body keeps at least one byte for the final part:
  // 1024 bytes at power 9 become one partial part of 512 and a definite one of 512. OpenPGP
  // doesn't let a packet end on a partial length.
  for (const size_t part = size_t{1} << power; body.size() - at > part; at += part)
    out += static_cast<char>(0xe0 | power) + body.substr(at, part);
  // packetBytes() makes a whole packet; its tag byte is cut off because the header byte already
  // stands at the front of out.
  return out + packetBytes(tag, body.substr(at)).substr(1);
}

// The fields are the format, the name's length and the name, four date bytes, then the text: 14
// bytes before the text. The 0x08 must match the name's length, and the test expects this name
// back.
std::string literalBody(char format, const std::string& text) {
  return std::string(1, format) + "\x08note.txt" + std::string(4, '\0') + text;
}

// OpenPGP's algorithm 1 is raw deflate, which zlib writes when the window bits are negative;
// algorithm 2 has zlib's own header and checksum.
std::string compressedBody(char algorithm, const std::string& data) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, algorithm == 1 ? -MAX_WBITS : MAX_WBITS, 8,
               Z_DEFAULT_STRATEGY);
  // The single deflate() call below has to finish the stream, so the buffer is sized for the worst
  // case beforehand.
  std::string out(compressBound(data.size()) + 16, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  // Without this cut the unused zero bytes of the buffer would become part of the packet.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return std::string(1, algorithm) + out;
}

// The text is 28890 bytes, 28904 as a literal body: too long for a one-byte length, within a
// two-byte one. At power 9 it makes 56 partial parts and a last one of 232 bytes.
const std::string longText = [] {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}();
// The length is given because a plain C string would end at the zero byte.
const std::string signature1 = std::string("\x04\x00 first signature", 18);
const std::string signature2 = std::string("\x04\x00 second one", 14);
const std::string onePass = std::string(13, '\x03');

// For a row with an exit code, text and signatures are not compared.
struct MessageCase {
  const char* name;
  std::string message;
  std::string text;        // the literal data as written
  std::string signatures;  // as the detached certificate holds them
  int exitCode = 0;        // a Failure's code when not 0
};

class SignedMessages : public testing::TestWithParam<MessageCase> {};

TEST_P(SignedMessages, SplitIntoTextAndSignatures) {
  const MessageCase& c = GetParam();
  StringSource source(c.message);
  std::string text;
  try {
    const SignedMessage message =
        splitSignedMessage(source, [&](const char* d, size_t n) { text.append(d, n); });
    // Reaching this line means nothing was thrown, so a row that expects a failure fails here.
    ASSERT_EQ(c.exitCode, 0);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(message.signatures, c.signatures);
    EXPECT_EQ(message.fileName, "note.txt");
  } catch (const Failure& failure) {
    // Text may already have been delivered before the throw, so only the code is checked.
    EXPECT_EQ(failure.code(), c.exitCode) << failure.what();
  }
}

// Signatures are expected in packetBytes() form, even where the message carries them under an old
// header. In text format CR LF becomes LF, but a lone CR stays. The truncated row keeps 100 bytes
// of a packet whose header promises 28904. The 3 MiB signature of zeros packs into a small
// message, so its size shows only while unpacking. Unknown or damaged compression ends with 33,
// the other failures with 3.
INSTANTIATE_TEST_SUITE_P(
    Packets, SignedMessages,
    testing::Values(
        MessageCase{"old_headers_one_pass",
                    oldPacket(4, onePass, 1) + oldPacket(11, literalBody('b', "abc"), 1) +
                        oldPacket(2, signature1, 1),
                    "abc", packetBytes(2, signature1)},
        MessageCase{"old_two_and_four_byte_lengths_pgp26_order",
                    oldPacket(2, signature1, 2) + oldPacket(11, literalBody('b', longText), 4),
                    longText, packetBytes(2, signature1)},
        MessageCase{"new_partial_literal_two_signatures",
                    packetBytes(4, onePass) + packetBytes(4, onePass) +
                        partialPacket(11, literalBody('b', longText), 9) +
                        packetBytes(2, signature1) + packetBytes(2, signature2),
                    longText, packetBytes(2, signature1) + packetBytes(2, signature2)},
        MessageCase{"zlib_indeterminate",
                    oldPacket(8,
                              compressedBody(2, packetBytes(4, onePass) +
                                                    packetBytes(11, literalBody('b', longText)) +
                                                    packetBytes(2, signature1)),
                              0),
                    longText, packetBytes(2, signature1)},
        MessageCase{
            "zip_in_partial_parts",
            partialPacket(8,
                          compressedBody(1, partialPacket(11, literalBody('b', longText), 10) +
                                                oldPacket(2, signature1, 1)),
                          6),
            longText, packetBytes(2, signature1)},
        MessageCase{"text_with_crlf_lines", packetBytes(11, literalBody('t', "a\r\nb\r\nc\rd\r")),
                    "a\nb\nc\rd\r", ""},
        MessageCase{"marker_before_unsigned_literal",
                    packetBytes(10, "PGP") + packetBytes(11, literalBody('b', "x")), "x", ""},
        MessageCase{"truncated", oldPacket(11, literalBody('b', longText), 2).substr(0, 100), "",
                    "", 3},
        MessageCase{
            "signature_unpacking_to_megabytes",
            packetBytes(11, literalBody('b', "x")) +
                oldPacket(8, compressedBody(2, packetBytes(2, std::string(3 << 20, '\0'))), 0),
            "", "", 3},
        MessageCase{"still_encrypted", packetBytes(1, "session key") + packetBytes(18, "data"), "",
                    "", 3},
        MessageCase{"no_literal_data", packetBytes(2, signature1), "", "", 3},
        MessageCase{"unknown_compression", packetBytes(8, "\x09 whatever"), "", "", 33},
        MessageCase{"damaged_deflate", packetBytes(8, "\x01\xff\xff\xff garbage"), "", "", 33},
        MessageCase{"not_a_packet", "plain text", "", "", 3}),
    [](const auto& row) { return std::string(row.param.name); });

// Lengths 1, 2 and 3 give base64 with two, one and no padding characters, and longText needs many
// lines.
TEST(Armor, WrittenArmourReadsBackThroughTheDecoder) {
  for (const std::string& binary :
       {std::string("a"), std::string("ab"), std::string("abc"), longText}) {
    // The decoder has to skip the text before the block and stop at its end, or the extra lines
    // would spoil the comparison.
    const std::string text =
        "leading mail text\n" + armored(binary, "SIGNATURE", "2.6.2") + "trailing\n";
    EXPECT_NE(text.find("-----BEGIN PGP SIGNATURE-----\nVersion: 2.6.2\n\n"), std::string::npos);
    StringSource source(text);
    ArmorDecoder decoder(source);
    EXPECT_EQ(decoder.readAll(), binary);
    EXPECT_EQ(decoder.blockType(), "SIGNATURE");
  }
  // RFC 4880's own example of a checksum: the CRC-24 of no data is its initial value 0xB704CE.
  EXPECT_NE(armored("", "MESSAGE", "").find("\n=twTO\n-----END PGP MESSAGE-----\n"),
            std::string::npos);
}

}  // namespace
