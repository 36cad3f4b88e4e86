#include "keystore/keyblock.h"

#include "keystore/packet_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace pgp {
namespace {

constexpr int keyRevocation = 0x20;
constexpr int keyExpirationSubpacket = 9;

struct Packet {
  int tag = 0;
  std::string_view body;
};

uint32_t bigEndian(std::string_view bytes) {
  uint32_t value = 0;
  for (unsigned char c : bytes) value = value << 8 | c;
  return value;
}

// The packet at `at`, moving `at` past it; nullopt for a header not known
// here or a body reaching past the data. A stored key has definite lengths.
std::optional<Packet> nextPacket(std::string_view data, size_t& at) {
  if (at >= data.size()) return std::nullopt;
  const unsigned char ctb = static_cast<unsigned char>(data[at++]);
  if (!(ctb & 0x80)) return std::nullopt;
  Packet packet;
  size_t length = 0, lengthSize = 0;
  if (ctb & 0x40) {
    packet.tag = ctb & 0x3f;
    if (at >= data.size()) return std::nullopt;
    const unsigned char first = static_cast<unsigned char>(data[at]);
    if (first < 192) {
      length = first, lengthSize = 1;
    } else if (first < 224) {
      if (at + 1 >= data.size()) return std::nullopt;
      length = ((first - 192) << 8) + static_cast<unsigned char>(data[at + 1]) + 192;
      lengthSize = 2;
    } else if (first == 255) {
      if (data.size() - at < 5) return std::nullopt;
      length = bigEndian(data.substr(at + 1, 4)), lengthSize = 5;
    } else {
      return std::nullopt;  // partial body lengths
    }
  } else {
    packet.tag = (ctb >> 2) & 0x0f;
    if ((ctb & 3) == 3) return std::nullopt;  // indeterminate length
    lengthSize = size_t(1) << (ctb & 3);
    if (data.size() - at < lengthSize) return std::nullopt;
    length = bigEndian(data.substr(at, lengthSize));
  }
  at += lengthSize;
  if (length > data.size() - at) return std::nullopt;
  packet.body = data.substr(at, length);
  at += length;
  return packet;
}

// The bit length of the multiprecision integer at the start of `bytes`.
std::optional<int> mpiBits(std::string_view bytes) {
  if (bytes.size() < 2) return std::nullopt;
  const size_t size = (bigEndian(bytes.substr(0, 2)) + 7) / 8;
  if (size == 0 || bytes.size() - 2 < size) return std::nullopt;
  std::string_view value = bytes.substr(2, size);
  while (!value.empty() && value[0] == 0) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  int bits = static_cast<int>(value.size() - 1) * 8;
  for (unsigned char top = static_cast<unsigned char>(value[0]); top; top >>= 1) ++bits;
  return bits;
}

// gpg's size of a curve, by its OID; nullopt for curves not listed here.
std::optional<int> curveBits(std::string_view material) {
  if (material.empty()) return std::nullopt;
  const size_t size = static_cast<unsigned char>(material[0]);
  if (size == 0 || size == 255 || material.size() - 1 < size) return std::nullopt;
  const std::string_view oid = material.substr(1, size);
  struct Curve {
    std::string_view oid;
    int bits;
  };
  static constexpr std::array<Curve, 9> curves{{
      {"\x2B\x06\x01\x04\x01\xDA\x47\x0F\x01", 255},      // Ed25519
      {"\x2B\x06\x01\x04\x01\x97\x55\x01\x05\x01", 255},  // Curve25519
      {"\x2A\x86\x48\xCE\x3D\x03\x01\x07", 256},          // NIST P-256
      {"\x2B\x81\x04\x00\x22", 384},                      // NIST P-384
      {"\x2B\x81\x04\x00\x23", 521},                      // NIST P-521
      {"\x2B\x24\x03\x03\x02\x08\x01\x01\x07", 256},      // brainpoolP256r1
      {"\x2B\x24\x03\x03\x02\x08\x01\x01\x0B", 384},      // brainpoolP384r1
      {"\x2B\x24\x03\x03\x02\x08\x01\x01\x0D", 512},      // brainpoolP512r1
      {"\x2B\x81\x04\x00\x0A", 256},                      // secp256k1
  }};
  for (const Curve& curve : curves)
    if (curve.oid == oid) return curve.bits;
  return std::nullopt;
}

// Size and creation date of a version 4 public key packet.
bool readPrimaryKey(std::string_view body, Key& key) {
  if (body.size() < 6 || body[0] != 4) return false;
  key.created = static_cast<std::time_t>(bigEndian(body.substr(1, 4)));
  const std::string_view material = body.substr(6);
  std::optional<int> bits;
  switch (static_cast<unsigned char>(body[5])) {
    case 1:
    case 2:
    case 3:   // RSA: the modulus
    case 16:  // ElGamal: the prime
    case 17:  // DSA: the prime
    case 20: bits = mpiBits(material); break;
    case 18:                                     // ECDH
    case 19:                                     // ECDSA
    case 22: bits = curveBits(material); break;  // EdDSA
    default: break;
  }
  if (!bits) return false;
  key.bits = *bits;
  return true;
}

// What a signature says that the listing depends on.
struct Signature {
  int type = 0;
  uint32_t created = 0;
  std::string issuer;               // 16 upper-case hex digits; empty when unnamed
  std::optional<uint32_t> expires;  // key expiration, seconds after the key's creation
  bool primaryUserId = false, ownExpiry = false;
};

// Reads a subpacket area into sig; false when it does not parse. Both areas
// are read alike: gpg takes some of these from the hashed area only, and a
// listing settled here must not depend on which.
bool readSubpackets(std::string_view area, bool hashed, Signature& sig) {
  for (size_t at = 0; at < area.size();) {
    const unsigned char first = static_cast<unsigned char>(area[at]);
    size_t length = 0;
    if (first < 192) {
      length = first, at += 1;
    } else if (first < 255) {
      if (area.size() - at < 2) return false;
      length = ((first - 192) << 8) + static_cast<unsigned char>(area[at + 1]) + 192, at += 2;
    } else {
      if (area.size() - at < 5) return false;
      length = bigEndian(area.substr(at + 1, 4)), at += 5;
    }
    if (length == 0 || length > area.size() - at) return false;
    const std::string_view data = area.substr(at + 1, length - 1);
    switch (static_cast<unsigned char>(area[at]) & 0x7f) {
      case 2:  // signature creation time
        if (data.size() != 4) return false;
        if (hashed) sig.created = bigEndian(data);
        break;
      case 3: sig.ownExpiry = true; break;  // the signature expires
      case keyExpirationSubpacket:
        if (data.size() != 4) return false;
        sig.expires = std::max(sig.expires.value_or(0), bigEndian(data));
        break;
      case 16:  // issuer key ID
        if (data.size() != 8) return false;
        if (sig.issuer.empty()) sig.issuer = upperHex(data);
        break;
      case 25:  // primary user ID
        if (data.size() != 1) return false;
        sig.primaryUserId = sig.primaryUserId || data[0] != 0;
        break;
      case 33:  // issuer fingerprint: a version, then 20 bytes for version 4
        if (data.size() == 21 && data[0] == 4 && sig.issuer.empty())
          sig.issuer = upperHex(data.substr(13));
        break;
      default: break;
    }
    at += length;
  }
  return true;
}

// A signature packet of version 3 or 4; nullopt for another version or a
// packet that does not parse.
std::optional<Signature> readSignature(std::string_view body) {
  Signature sig;
  if (body.size() >= 15 && body[0] == 3 && body[1] == 5) {
    sig.type = static_cast<unsigned char>(body[2]);
    sig.created = bigEndian(body.substr(3, 4));
    sig.issuer = upperHex(body.substr(7, 8));
    return sig;
  }
  if (body.size() < 6 || body[0] != 4) return std::nullopt;
  sig.type = static_cast<unsigned char>(body[1]);
  const size_t hashed = bigEndian(body.substr(4, 2));
  if (body.size() - 6 < hashed + 2) return std::nullopt;
  const size_t unhashed = bigEndian(body.substr(6 + hashed, 2));
  if (body.size() - 8 - hashed < unhashed || !readSubpackets(body.substr(6, hashed), true, sig) ||
      !readSubpackets(body.substr(8 + hashed, unhashed), false, sig))
    return std::nullopt;
  return sig;
}

// A user ID and what its own key's signatures say of it.
struct UserIdState {
  std::string text;
  uint32_t certified = 0, revoked = 0;  // the latest self-certification and self-revocation
  bool certifiedOnce = false, primaryFlag = false;
};

// Index of the user ID gpg shows first: of those not revoked, the one with
// the latest self-certification, preferring those flagged primary there;
// nullopt when the choice is not clear-cut (a user ID without its own
// certification, equal dates, a revocation on the same second).
std::optional<size_t> primaryUserId(const std::vector<UserIdState>& userIds) {
  std::optional<size_t> best;
  bool tie = false;
  for (size_t i = 0; i < userIds.size(); ++i) {
    const UserIdState& uid = userIds[i];
    if (!uid.certifiedOnce || uid.certified == uid.revoked) return std::nullopt;
    if (uid.revoked > uid.certified) continue;
    if (best) {
      const UserIdState& other = userIds[*best];
      if (uid.primaryFlag != other.primaryFlag) {
        if (!uid.primaryFlag) continue;
      } else if (uid.certified == other.certified) {
        tie = true;
        continue;
      } else if (uid.certified < other.certified) {
        continue;
      }
    }
    best = i;
    tie = false;
  }
  if (tie) return std::nullopt;
  return best;
}

}  // namespace

std::optional<Key> keyFromKeyblock(std::string_view packets, const std::string& keyId,
                                   std::time_t now) {
  size_t at = 0;
  const std::optional<Packet> first = nextPacket(packets, at);
  Key key;
  if (!first || first->tag != PublicKeyTag || !readPrimaryKey(first->body, key))
    return std::nullopt;
  std::vector<UserIdState> userIds;
  bool inSubkey = false, inUserId = false;
  while (at < packets.size()) {
    const std::optional<Packet> packet = nextPacket(packets, at);
    if (!packet) return std::nullopt;
    switch (packet->tag) {
      case SignatureTag: {
        const std::optional<Signature> sig = readSignature(packet->body);
        if (!sig || sig->type == keyRevocation) return std::nullopt;
        if (inSubkey) break;
        // An expiry that may be in force, or a signature that may have
        // lapsed: only gpg can say what holds.
        if ((sig->expires && *sig->expires != 0 && key.created + *sig->expires <= now) ||
            sig->ownExpiry)
          return std::nullopt;
        if (!inUserId || sig->issuer != keyId) break;
        UserIdState& uid = userIds.back();
        if (sig->type >= 0x10 && sig->type <= 0x13 && sig->created >= uid.certified) {
          uid.certified = sig->created;
          uid.certifiedOnce = true;
          uid.primaryFlag = sig->primaryUserId;
        } else if (sig->type == 0x30) {
          uid.revoked = std::max(uid.revoked, sig->created);
        }
        break;
      }
      case UserIdTag:
        if (inSubkey) return std::nullopt;
        userIds.push_back({std::string(packet->body)});
        inUserId = true;
        break;
      case UserAttributeTag:  // a photo: not listed
        if (inSubkey) return std::nullopt;
        inUserId = false;
        break;
      case PublicSubkeyTag: inSubkey = true; break;
      case TrustTag: break;
      default: return std::nullopt;
    }
  }
  // gpg lists the primary user ID first, the others as they are stored.
  if (userIds.size() > 1) {
    const std::optional<size_t> primary = primaryUserId(userIds);
    if (!primary) return std::nullopt;
    std::rotate(userIds.begin(), userIds.begin() + *primary, userIds.begin() + *primary + 1);
  }
  for (UserIdState& uid : userIds) key.userIds.push_back({std::move(uid.text), false, {}, {}});
  return key;
}

bool certifiedByAnotherKey(std::string_view packets, const std::string& keyId) {
  bool inUserId = false;
  for (size_t at = 0; at < packets.size();) {
    const std::optional<Packet> packet = nextPacket(packets, at);
    if (!packet) return true;
    if (packet->tag == UserIdTag) {
      inUserId = true;
    } else if (packet->tag == UserAttributeTag || packet->tag == PublicSubkeyTag) {
      inUserId = false;
    } else if (packet->tag == SignatureTag && inUserId) {
      const std::optional<Signature> sig = readSignature(packet->body);
      if (!sig || (sig->type >= 0x10 && sig->type <= 0x13 && sig->issuer != keyId)) return true;
    }
  }
  return false;
}

}  // namespace pgp
