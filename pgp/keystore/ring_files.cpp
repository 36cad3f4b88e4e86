#include "keystore/ring_files.h"

#include "base/failure.h"
#include "base/interruption.h"
#include "base/printable.h"
#include "common/write_all.h"
#include "gnupg/gpg_runner.h"
#include "io/output_file.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace pgp {
namespace {

constexpr int signatureTag = 2, secretKeyTag = 5, publicKeyTag = 6, secretSubkeyTag = 7;
constexpr int markerTag = 10, trustTag = 12, userIdTag = 13, publicSubkeyTag = 14;

// A packet with PGP 2.6's header (old format: tags up to 15).
std::string packet(int tag, const std::string& body) {
  std::string out;
  const size_t n = body.size();
  const int lengthType = n < 0x100 ? 0 : n < 0x10000 ? 1 : 2;
  out += static_cast<char>(0x80 | tag << 2 | lengthType);
  for (int shift = (lengthType == 0 ? 0 : lengthType == 1 ? 8 : 24); shift >= 0; shift -= 8)
    out += static_cast<char>(n >> shift & 0xff);
  return out + body;
}

const std::string marker = packet(markerTag, "PGP");

struct Packet {
  int tag;
  std::string body;
};

// The packets of gpg's binary export (old and new headers; an export holds
// no partial lengths). Throws Failure for data that ends inside a packet.
std::vector<Packet> packets(const std::string& data) {
  std::vector<Packet> out;
  size_t at = 0;
  const auto byte = [&](size_t i) -> size_t {
    if (i >= data.size()) throw Failure(InvalidFileError, "gpg's export ends inside a packet.");
    return static_cast<unsigned char>(data[i]);
  };
  while (at < data.size()) {
    const size_t ctb = byte(at++);
    if (!(ctb & 0x80)) throw Failure(InvalidFileError, "gpg's export is not a key ring.");
    int tag;
    size_t length = 0;
    if (ctb & 0x40) {
      tag = static_cast<int>(ctb & 0x3f);
      const size_t first = byte(at++);
      if (first < 192) {
        length = first;
      } else if (first < 224) {
        length = ((first - 192) << 8) + byte(at++) + 192;
      } else if (first == 255) {
        for (int i = 0; i < 4; ++i) length = length << 8 | byte(at++);
      } else {
        throw Failure(InvalidFileError, "gpg's export holds a partial length.");
      }
    } else {
      tag = static_cast<int>(ctb >> 2 & 0x0f);
      const int bytes = (ctb & 3) == 0 ? 1 : (ctb & 3) == 1 ? 2 : (ctb & 3) == 2 ? 4 : 0;
      if (bytes == 0) throw Failure(InvalidFileError, "gpg's export holds an open length.");
      for (int i = 0; i < bytes; ++i) length = length << 8 | byte(at++);
    }
    if (length > data.size() - at) throw Failure(InvalidFileError, "gpg's export is cut short.");
    out.push_back({tag, data.substr(at, length)});
    at += length;
  }
  return out;
}

// SHA-1, for the fingerprint of a version 4 key.
std::string sha1(const std::string& message) {
  uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::string data = message;
  const uint64_t bits = static_cast<uint64_t>(message.size()) * 8;
  data += '\x80';
  while (data.size() % 64 != 56) data += '\0';
  for (int shift = 56; shift >= 0; shift -= 8) data += static_cast<char>(bits >> shift & 0xff);
  const auto rotate = [](uint32_t x, int n) { return x << n | x >> (32 - n); };
  for (size_t block = 0; block < data.size(); block += 64) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
      w[i] = 0;
      for (int j = 0; j < 4; ++j)
        w[i] = w[i] << 8 | static_cast<unsigned char>(data[block + 4 * i + j]);
    }
    for (int i = 16; i < 80; ++i) w[i] = rotate(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
      const uint32_t f = i < 20   ? (b & c) | (~b & d)
                         : i < 40 ? b ^ c ^ d
                         : i < 60 ? (b & c) | (b & d) | (c & d)
                                  : b ^ c ^ d;
      const uint32_t k = i < 20   ? 0x5A827999
                         : i < 40 ? 0x6ED9EBA1
                         : i < 60 ? 0x8F1BBCDC
                                  : 0xCA62C1D6;
      const uint32_t t = rotate(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = rotate(b, 30);
      b = a;
      a = t;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
  }
  std::string hex;
  for (uint32_t word : h) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", word);
    hex += text;
  }
  return hex;
}

std::string fingerprintOf(const std::string& keyBody) {
  const size_t n = keyBody.size();
  return sha1(std::string{'\x99', static_cast<char>(n >> 8 & 0xff), static_cast<char>(n & 0xff)} +
              keyBody);
}

// A colon listing's fields.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  for (std::string field; std::getline(in, field, ':');) out.push_back(field);
  return out;
}

std::string field(const std::vector<std::string>& f, size_t i) { return i < f.size() ? f[i] : ""; }

// gpg's \xNN escapes in a colon listing's user ID undone.
std::string unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      out += static_cast<char>(std::strtol(text.substr(i + 2, 2).c_str(), nullptr, 16));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

struct Listed {
  char ownerTrust = '-';
  bool disabled = false;
  std::map<std::string, char> userIdValidity;  // by text
  std::string primaryUserId;                   // the first the listing names
};

// PGP 2.6's trust byte of a key: its owner trust (7 ultimate, 6 complete,
// 5 marginal, 2 never, 1 unknown), with 0x20 for a disabled key.
char keyTrust(const Listed& key) {
  const int trust = key.ownerTrust == 'u'   ? 7
                    : key.ownerTrust == 'f' ? 6
                    : key.ownerTrust == 'm' ? 5
                    : key.ownerTrust == 'n' ? 2
                                            : 1;
  return static_cast<char>(trust | (key.disabled ? 0x20 : 0));
}

// PGP 2.6's trust byte of a user ID: how far it is certified (3 complete,
// 2 marginal, 1 not at all, 0 unknown).
char userIdTrust(char validity) {
  return validity == 'u' || validity == 'f' ? 3 : validity == 'm' ? 2 : validity == 'n' ? 1 : 0;
}

// A secret key packet without its secret part: the public key's fields,
// then GnuPG's "gnu-dummy" protection (S2K usage 255, S2K specifier 101 with
// "GNU" and mode 1), which says that the secret part is not there.
std::string stub(const std::string& publicBody) {
  return publicBody + std::string("\xff\x00\x65\x00GNU\x01", 8);
}

}  // namespace

RingFiles makeRingFiles(const std::string& exported, const std::string& publicListing,
                        const std::string& secretListing) {
  std::map<std::string, Listed> listed;
  {
    std::istringstream lines(publicListing);
    Listed* key = nullptr;
    Listed pending;
    bool wantFingerprint = false;
    for (std::string line; std::getline(lines, line);) {
      const std::vector<std::string> f = fields(line);
      const std::string type = field(f, 0);
      if (type == "pub") {
        pending = Listed();
        pending.ownerTrust = field(f, 8).empty() ? '-' : field(f, 8)[0];
        pending.disabled = field(f, 11).find('D') != std::string::npos;
        wantFingerprint = true;
        key = nullptr;
      } else if (type == "fpr" && wantFingerprint) {
        key = &(listed[field(f, 9)] = pending);
        wantFingerprint = false;
      } else if (type == "sub") {
        wantFingerprint = false;
      } else if (type == "uid" && key) {
        const char validity = field(f, 1).empty() ? '-' : field(f, 1)[0];
        const std::string text = unescaped(field(f, 9));
        if (key->userIdValidity.empty()) key->primaryUserId = text;
        key->userIdValidity.emplace(text, validity);
      }
    }
  }
  std::set<std::string> secret;  // fingerprints of keys and subkeys with a secret part
  {
    std::istringstream lines(secretListing);
    bool present = false;
    for (std::string line; std::getline(lines, line);) {
      const std::vector<std::string> f = fields(line);
      const std::string type = field(f, 0);
      if (type == "sec" || type == "ssb") {
        present = field(f, 14) != "#";
        if (!present) continue;
      } else if (type == "fpr" && present) {
        secret.insert(field(f, 9));
        present = false;
      }
    }
  }

  RingFiles rings{marker, marker};
  // The key being read, in parts: the key packet, then each user ID with
  // its signatures, then the subkeys. PGP 2.6's readers take a key's first
  // user ID as its primary one: the one gpg's listing names first (its
  // primary) is written first, whatever its place in gpg's export.
  struct Part {
    std::string pub, sec;
    bool primary = false;
  };
  std::vector<Part> parts;  // none before the first key packet
  bool secretKey = false, inAttribute = false;
  const Listed none;
  const Listed* key = &none;
  const auto newPart = [&](bool primary) { parts.push_back({{}, {}, primary}); };
  const auto finishKey = [&] {
    if (!parts.empty()) {
      const auto primary = std::find_if(parts.begin() + 1, parts.end(),
                                        [](const Part& part) { return part.primary; });
      if (primary != parts.end()) std::rotate(parts.begin() + 1, primary, primary + 1);
    }
    for (const Part& part : parts) {
      rings.pub += part.pub;
      if (secretKey) rings.sec += part.sec;
    }
    parts.clear();
    secretKey = false;
  };
  for (const Packet& p : packets(exported)) {
    switch (p.tag) {
      case publicKeyTag: {
        finishKey();
        const std::string fingerprint = fingerprintOf(p.body);
        const auto found = listed.find(fingerprint);
        key = found == listed.end() ? &none : &found->second;
        secretKey = secret.count(fingerprint) != 0;
        inAttribute = false;
        newPart(false);
        parts.back().pub =
            packet(publicKeyTag, p.body) + packet(trustTag, std::string(1, keyTrust(*key)));
        parts.back().sec = packet(secretKeyTag, stub(p.body));
        break;
      }
      case publicSubkeyTag: {
        inAttribute = false;
        if (parts.empty()) break;  // no key packet before it
        newPart(false);
        parts.back().pub +=
            packet(publicSubkeyTag, p.body) + packet(trustTag, std::string(1, keyTrust(*key)));
        const bool subkeySecret = secret.count(fingerprintOf(p.body)) != 0;
        secretKey = secretKey || subkeySecret;
        if (subkeySecret) parts.back().sec += packet(secretSubkeyTag, stub(p.body));
        break;
      }
      case userIdTag: {
        inAttribute = false;
        if (parts.empty()) break;  // no key packet before it
        const bool primary =
            p.body == key->primaryUserId &&
            std::none_of(parts.begin(), parts.end(), [](const Part& part) { return part.primary; });
        newPart(primary);
        const auto validity = key->userIdValidity.find(p.body);
        parts.back().pub +=
            packet(userIdTag, p.body) +
            packet(trustTag, std::string(1, userIdTrust(validity == key->userIdValidity.end()
                                                            ? '-'
                                                            : validity->second)));
        parts.back().sec += packet(userIdTag, p.body);
        break;
      }
      case signatureTag:
        // Signatures of a photo ID are left out with it: PGP 2.6 knew none.
        if (inAttribute || parts.empty()) break;
        parts.back().pub += packet(signatureTag, p.body) + packet(trustTag, std::string(1, '\0'));
        parts.back().sec += packet(signatureTag, p.body);
        break;
      default:
        inAttribute = true;  // a photo ID (user attribute), or what PGP 2.6 cannot read
        break;
    }
  }
  finishKey();
  return rings;
}

bool isKeptRingFile(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  char start[5] = {};
  const size_t n = std::fread(start, 1, sizeof start, file);
  std::fclose(file);
  return n == marker.size() && std::memcmp(start, marker.data(), n) == 0;
}

namespace {

// The newest change of what the ring files are made from.
timespec newestSource(const std::string& dir) {
  timespec newest{};
  for (const char* name : {"pubring.kbx", "pubring.gpg", "trustdb.gpg", "private-keys-v1.d"}) {
    struct stat info {};
    if (::stat((dir + "/" + name).c_str(), &info) != 0) continue;
    const timespec& t = info.st_mtim;
    if (t.tv_sec > newest.tv_sec || (t.tv_sec == newest.tv_sec && t.tv_nsec > newest.tv_nsec))
      newest = t;
  }
  return newest;
}

bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Current: made by pgp, and stamped with the sources' time of then.
bool current(const std::string& path, const timespec& sources) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && sameTime(info.st_mtim, sources) &&
         isKeptRingFile(path);
}

// Writes data whole under a scratch name beside path, stamps it and renames it into place.
void replace(const std::string& path, const std::string& data, const timespec* stamp) {
  std::string scratch = directoryOf(path) + ".pgp-ring-XXXXXX";
  interruption::TemporaryName name;
  const int fd = name.create(scratch);
  if (fd < 0)
    throw Failure(InvalidFileError,
                  "cannot make a scratch file: " + std::string(std::strerror(errno)));
  bool ok = common::writeAll(fd, data);
  const timespec times[2] = {{0, UTIME_NOW}, stamp ? *stamp : timespec{0, UTIME_NOW}};
  ok = ok && ::futimens(fd, times) == 0;
  const std::string why = std::strerror(errno);
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(scratch.c_str(), path.c_str()) != 0) {
    ::unlink(scratch.c_str());
    throw Failure(InvalidFileError, "cannot write '" + printable(path) + "': " + why);
  }
}

}  // namespace

void keepRingFilesCurrent(const std::string& dir) {
  const std::string pubPath = dir + "/pubring.pgp", secPath = dir + "/secring.pgp";
  const timespec before = newestSource(dir);
  if (before.tv_sec == 0) return;  // gpg holds no keys here
  if (current(pubPath, before) && current(secPath, before)) return;
  // A ring of PGP 2.6's own is left as it is.
  for (const std::string& path : {pubPath, secPath})
    if (::access(path.c_str(), F_OK) == 0 && !isKeptRingFile(path)) return;
  try {
    GpgOptions options;
    options.homeDir = dir;
    options.verbose = 1;
    GpgRun exportRun({"--export"}, options);
    // The validity gpg's trust database holds now: the ring files change
    // nothing, not even by a check of the trust database that no command asked for.
    GpgRun publicRun(
        {"--no-auto-check-trustdb", "--with-colons", "--fixed-list-mode", "--list-keys"}, options);
    GpgRun secretRun(
        {"--no-auto-check-trustdb", "--with-colons", "--fixed-list-mode", "--list-secret-keys"},
        options);
    const GpgResult exported = exportRun.finish(), pub = publicRun.finish(),
                    sec = secretRun.finish();
    if (!exported.started) return;  // no gpg: the command has said so
    if (exported.exitCode != 0 || pub.exitCode != 0 || sec.exitCode != 0)
      throw Failure(InvalidFileError, "gpg could not list its keys");
    const RingFiles rings = makeRingFiles(exported.output, pub.output, sec.output);
    // Stamped only when nothing changed meanwhile; else they are made again next time.
    const timespec after = newestSource(dir);
    const timespec* stamp = sameTime(before, after) ? &after : nullptr;
    replace(pubPath, rings.pub, stamp);
    replace(secPath, rings.sec, stamp);
  } catch (const Failure& failure) {
    std::fprintf(stderr, "%s\n",
                 printableLines("The key ring files for other programs in '" + dir +
                                "' were not brought up to date: " + failure.what() + ".")
                     .c_str());
  }
}

}  // namespace pgp
