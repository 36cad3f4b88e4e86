#pragma once
// Byte streams read one after another: a file, the binary inside an ASCII
// armour, a packet's body, decompressed data. Each reads from the one below,
// so a message of any size passes through in small pieces.

#include <cstddef>
#include <string>

namespace pgp {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to size bytes; 0 only at the end.
  virtual size_t read(char* data, size_t size) = 0;

  // The next byte, or -1 at the end.
  int readByte();
  // Exactly size bytes; throws Failure(UnknownFileError) when the data ends first.
  void readExactly(char* data, size_t size);
  std::string readAll();
  void skipAll();
};

// An open file descriptor, not owned; name says which file a read error is of.
class FileSource : public ByteSource {
 public:
  explicit FileSource(int fd, std::string name = "the input file")
      : fd_(fd), name_(std::move(name)) {}
  size_t read(char* data, size_t size) override;

 private:
  int fd_;
  std::string name_;
};

// The binary data of the first ASCII-armour block of a text source
// ("-----BEGIN PGP ...-----", headers, a blank line, base64 lines up to the
// "=" checksum line or the END line). Text before the block is skipped, as
// PGP 2.6 skipped it.
class ArmorDecoder : public ByteSource {
 public:
  explicit ArmorDecoder(ByteSource& text) : text_(text) {}
  size_t read(char* data, size_t size) override;
  // The words after "BEGIN PGP " ("MESSAGE", "SIGNED MESSAGE").
  const std::string& blockType();

 private:
  void start();
  bool nextLine(std::string& line);
  void findBlockStart();
  void decodeLine(const std::string& line);
  ByteSource& text_;
  std::string buffered_;  // raw text not yet split into lines
  std::string decoded_;   // binary not yet handed out
  std::string blockType_;
  unsigned quantum_ = 0;  // base64 bits not yet forming a byte
  int bits_ = 0;
  bool started_ = false, finished_ = false;
};

// True when the file's first byte cannot start an OpenPGP packet, so the
// file is armoured text.
bool looksArmored(const std::string& path);

}  // namespace pgp
