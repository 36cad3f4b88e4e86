/*
 * Loads key files and has gpg describe or list their keys without adding them to a key ring.
 * readKeyFile holds the file in memory, splitKeyFile takes off any armour and cuts the packets
 * into one string per key, and describeKey hands such a string to gpg on standard input.
 * listKeyFile instead gives gpg an open descriptor, so the size limit here does not apply to it.
 */
#include "commands/key_file.h"

#include "base/failure.h"
#include "base/printable.h"
#include "io/byte_source.h"
#include "io/output_file.h"
#include "keystore/packet_reader.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pgp {
namespace {

constexpr size_t largestKeyFile = 16 << 20;

// Keeps a reference, so the string must outlive the source. at_ never passes the string's size, so
// the subtraction in read cannot wrap, and a read at the end returns 0.
class StringSource : public ByteSource {
 public:
  explicit StringSource(const std::string& data) : data_(data) {}
  size_t read(char* data, size_t size) override {
    const size_t n = std::min(size, data_.size() - at_);
    std::memcpy(data, data_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  const std::string& data_;
  size_t at_ = 0;
};

// The binary packets of key file data: the data itself, or its armoured
// key blocks ("PUBLIC KEY BLOCK", "PRIVATE KEY BLOCK") one after another.
std::string keyPackets(const std::string& data) {
  // An OpenPGP packet starts with a byte whose top bit is set, and armour is ASCII: 0x99 means
  // binary, the '-' of a BEGIN line (0x2D) means text.
  if (data.empty() || (static_cast<unsigned char>(data[0]) & 0x80)) return data;
  std::string binary;
  for (size_t at = 0; (at = data.find("-----BEGIN PGP ", at)) != std::string::npos; at += 15) {
    if (at > 0 && data[at - 1] != '\n') continue;
    const std::string block = data.substr(at);
    StringSource text(block);
    ArmorDecoder decoder(text);
    const std::string& type = decoder.blockType();
    // The suffix has 10 characters; the size test keeps the subtraction from wrapping on a short
    // type. For "PUBLIC KEY BLOCK" the comparison starts at 6.
    if (type.size() > 10 && type.compare(type.size() - 10, 10, " KEY BLOCK") == 0)
      binary += decoder.readAll();  // a signature or message block beside the keys is no key
  }
  return binary;
}

[[noreturn]] void noKeys() { throw Failure(KeyringAddError, "The key file holds no key."); }

}  // namespace

// Packets key, user ID, signature, key, user ID give two strings, of three and two packets.
std::vector<std::string> splitKeyFile(const std::string& data) {
  std::vector<std::string> keys;
  try {
    const std::string binary = keyPackets(data);
    StringSource source(binary);
    while (const std::optional<PacketHeader> header = readPacketHeader(source)) {
      PacketBody body(source, *header);
      // The body is read before the tag is judged, so that a dropped trust packet is consumed too
      // and the next header is read from its own start.
      const std::string packet = packetBytes(header->tag, body.readAll());
      if (header->tag == PublicKeyTag || header->tag == SecretKeyTag)
        keys.push_back(packet);
      else if (header->tag == TrustTag)
        continue;
      else if (keys.empty())
        noKeys();  // a key file starts with a key
      else
        keys.back() += packet;
    }
  } catch (const Failure& failure) {
    // noKeys throws inside this try as well; its message passes unchanged, while other failures
    // gain the "damaged" prefix.
    if (failure.code() == KeyringAddError) throw;
    throw Failure(KeyringAddError, std::string("The key file is damaged: ") + failure.what());
  }
  if (keys.empty()) noKeys();
  return keys;
}

std::string readKeyFile(const std::string& file) {
  const bool standardInput = file == "-";
  const int fd = standardInput ? STDIN_FILENO : ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    requireReadable(file, NonexistKeyError, "Key file");  // says why
    throw Failure(NonexistKeyError, "Key file '" + printable(file) + "' cannot be read.");
  }
  std::string data;
  char block[65536];
  ssize_t n;
  while ((n = ::read(fd, block, sizeof block)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    // Tested before appending, so data never outgrows the limit; exactly 16777216 bytes still
    // pass.
    if (n < 0 || data.size() + static_cast<size_t>(n) > largestKeyFile) {
      // The reason is taken before close, which may change errno.
      const std::string why = n < 0 ? std::strerror(errno) : "larger than 16 MiB";
      if (!standardInput) ::close(fd);
      throw Failure(KeyringAddError,
                    "Cannot read the key file " +
                        (standardInput ? "on standard input" : "'" + printable(file) + "'") + ": " +
                        why + ".");
    }
    data.append(block, static_cast<size_t>(n));
  }
  if (!standardInput) ::close(fd);
  return data;
}

Key describeKey(const Context& context, const std::string& keyPackets) {
  GpgOptions options = context.gpgOptions();
  options.verbose = std::min(options.verbose, 1);
  options.stdinData = keyPackets;
  const GpgResult result = context.gpg(
      {"--with-colons", "--fixed-list-mode", "--import-options", "show-only", "--import"}, options);
  const std::vector<Key> keys = parseColonListing(result.output);
  if (keys.empty()) failGpg(result, KeyringAddError, "A key of the key file cannot be read.");
  return keys.front();
}

void listKeyFileFromInput(const Context& context, const std::string& pattern, ListingKind kind) {
  listKeyFile(context, STDIN_FILENO, pattern, kind);
}

void listKeyFile(const Context& context, int fd, const std::string& pattern, ListingKind kind,
                 const std::string& source) {
  GpgOptions options = context.gpgOptions();
  options.verbose = std::min(options.verbose, 1);
  options.stdinFd = fd;
  std::vector<std::string> args = {"--with-colons", "--fixed-list-mode", "--import-options",
                                   "show-only"};
  if (kind == ListingKind::Signatures) args.push_back("--with-sig-list");
  args.insert(args.end(), {"--import", "--", "-"});
  const GpgResult result = context.gpg(args, options);
  const std::vector<Key> keys = parseColonListing(result.output);
  // An empty listing is an error only when gpg failed too; keys listed before a failure are still
  // shown.
  if (keys.empty() && result.exitCode != 0)
    failGpg(result, KeyringViewError, "The keys of " + source + " cannot be read.");
  std::vector<const Key*> shown;
  for (const Key& key : keys)
    if (keyMatches(key, pattern)) shown.push_back(&key);
  const std::string listing = formatListing(shown, source, kind);
  // fwrite may leave bytes in the buffer; the flush makes a full disk show up here.
  if (std::fwrite(listing.data(), 1, listing.size(), stdout) != listing.size() ||
      std::fflush(stdout) != 0)
    throw Failure(KeyringViewError,
                  std::string("Cannot write the key listing: ") + std::strerror(errno) + ".");
}

}  // namespace pgp
