#include "io/byte_source.h"

#include "base/failure.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace pgp {
namespace {

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

[[noreturn]] void damaged(const std::string& what) {
  throw Failure(UnknownFileError, "The file is not a PGP file, or it is damaged (" + what + ").");
}

}  // namespace

int ByteSource::readByte() {
  char c;
  return read(&c, 1) == 1 ? static_cast<unsigned char>(c) : -1;
}

void ByteSource::readExactly(char* data, size_t size) {
  while (size > 0) {
    const size_t n = read(data, size);
    if (n == 0) damaged("it ends too early");
    data += n;
    size -= n;
  }
}

std::string ByteSource::readAll() {
  std::string all;
  char buffer[16384];
  while (const size_t n = read(buffer, sizeof buffer)) all.append(buffer, n);
  return all;
}

void ByteSource::skipAll() {
  char buffer[16384];
  while (read(buffer, sizeof buffer) > 0) {
  }
}

size_t FileSource::read(char* data, size_t size) {
  while (true) {
    const ssize_t n = ::read(fd_, data, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR)
      throw Failure(InvalidFileError, "Cannot read " + name_ + ": " + std::strerror(errno) + ".");
  }
}

bool ArmorDecoder::nextLine(std::string& line) {
  size_t end;
  while ((end = buffered_.find('\n')) == std::string::npos) {
    char chunk[4096];
    const size_t n = text_.read(chunk, sizeof chunk);
    if (n == 0) {
      if (buffered_.empty()) return false;
      end = buffered_.size();
      buffered_ += '\n';
      break;
    }
    buffered_.append(chunk, n);
  }
  line = buffered_.substr(0, end);
  buffered_.erase(0, end + 1);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
    line.pop_back();
  return true;
}

void ArmorDecoder::findBlockStart() {
  static const std::string begin = "-----BEGIN PGP ";
  std::string line;
  while (nextLine(line)) {
    if (line.rfind(begin, 0) == 0 && line.size() > begin.size() + 5 &&
        line.compare(line.size() - 5, 5, "-----") == 0) {
      blockType_ = line.substr(begin.size(), line.size() - begin.size() - 5);
      if (blockType_ == "SIGNED MESSAGE")
        return;  // clear-signed text: the caller decides, nothing is decoded
      while (nextLine(line) && !line.empty()) {
      }  // armour headers ("Version:", "Comment:") end at a blank line
      return;
    }
  }
  damaged("no ASCII armour found");
}

void ArmorDecoder::decodeLine(const std::string& line) {
  for (char c : line) {
    if (c == '=') break;
    const int value = base64Value(c);
    if (value < 0) damaged("a bad character in the armour");
    quantum_ = (quantum_ << 6) | static_cast<unsigned>(value);
    bits_ += 6;
    if (bits_ >= 8) {
      bits_ -= 8;
      decoded_ += static_cast<char>((quantum_ >> bits_) & 0xff);
    }
  }
}

void ArmorDecoder::start() {
  if (started_) return;
  started_ = true;
  findBlockStart();
  finished_ = blockType_ == "SIGNED MESSAGE";
}

const std::string& ArmorDecoder::blockType() {
  start();
  return blockType_;
}

size_t ArmorDecoder::read(char* data, size_t size) {
  start();
  std::string line;
  while (decoded_.empty() && !finished_) {
    if (!nextLine(line)) damaged("the armour has no END line");
    // The checksum line ("=" and four characters) or the END line closes the data.
    if (line.rfind("-----END PGP ", 0) == 0 || (line.size() == 5 && line[0] == '='))
      finished_ = true;
    else
      decodeLine(line);
  }
  const size_t n = std::min(size, decoded_.size());
  decoded_.copy(data, n);
  decoded_.erase(0, n);
  return n;
}

bool looksArmored(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  unsigned char first = 0;
  const bool read = fd >= 0 && ::read(fd, &first, 1) == 1;
  if (fd >= 0) ::close(fd);
  return read && !(first & 0x80);
}

}  // namespace pgp
