#include "keyring.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace pgp {
namespace {

std::vector<std::string> splitFields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t colon = line.find(':', start);
    fields.push_back(line.substr(start, colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  fields.resize(std::max<size_t>(fields.size(), 20));
  return fields;
}

// gpg escapes ':' and other bytes in user IDs as "\xHH".
std::string unescape(const std::string& text) {
  std::string result;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
      result += static_cast<char>(std::strtol(text.substr(i + 2, 2).c_str(), nullptr, 16));
      i += 3;
    } else {
      result += text[i];
    }
  }
  return result;
}

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

std::time_t number(const std::string& text) {
  return static_cast<std::time_t>(std::strtoll(text.c_str(), nullptr, 10));
}

bool startsHexPrefix(const std::string& pattern) {
  return pattern.size() >= 2 && pattern[0] == '0' && (pattern[1] == 'x' || pattern[1] == 'X');
}

}  // namespace

std::vector<Key> parseColonListing(const std::string& text) {
  std::vector<Key> keys;
  bool inSubkey = false;
  bool fingerprintPending = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::vector<std::string> f = splitFields(text.substr(start, end - start));
    start = end + 1;
    const std::string& type = f[0];
    if (type == "pub" || type == "sec") {
      Key key;
      key.validity = f[1].empty() ? 0 : f[1][0];
      key.revoked = f[1] == "r";
      key.expired = f[1] == "e";
      key.bits = std::atoi(f[2].c_str());
      key.keyId = upper(f[4]);
      key.created = number(f[5]);
      key.disabled = f[11].find('D') != std::string::npos;
      key.canEncrypt = f[11].find('E') != std::string::npos;
      key.canSign = f[11].find('S') != std::string::npos;
      key.hasSecret = type == "sec" || f[14] == "+";
      keys.push_back(key);
      inSubkey = false;
      fingerprintPending = true;
    } else if (keys.empty()) {
      continue;
    } else if (type == "fpr") {
      if (fingerprintPending) keys.back().fingerprint = upper(f[9]);
      fingerprintPending = false;
    } else if (type == "sub" || type == "ssb") {
      inSubkey = true;
      fingerprintPending = false;
    } else if (type == "uid") {
      keys.back().userIds.push_back({unescape(f[9]), f[1] == "r", f[7], {}});
      inSubkey = false;
    } else if ((type == "sig" || type == "rev") && !inSubkey && !keys.back().userIds.empty()) {
      KeySignature sig;
      sig.check = f[1].empty() ? 0 : f[1][0];
      sig.keyId = upper(f[4]);
      sig.created = number(f[5]);
      sig.signer = unescape(f[9]);
      sig.revocation = type == "rev";
      keys.back().userIds.back().signatures.push_back(sig);
    }
  }
  return keys;
}

bool isBadKeyId(const std::string& pattern) {
  if (!startsHexPrefix(pattern)) return false;
  const std::string digits = pattern.substr(2);
  return digits.empty() || !std::all_of(digits.begin(), digits.end(),
                                        [](unsigned char c) { return std::isxdigit(c) != 0; });
}

bool keyMatches(const Key& key, const std::string& pattern) {
  if (pattern.empty()) return true;
  if (startsHexPrefix(pattern) && !isBadKeyId(pattern)) {
    const std::string digits = upper(pattern.substr(2));
    if (digits.size() <= 8) return key.shortId().find(digits) != std::string::npos;
    // Longer IDs are GnuPG's long key IDs or fingerprints: they name the end.
    return key.fingerprint.size() >= digits.size() &&
           key.fingerprint.compare(key.fingerprint.size() - digits.size(), digits.size(), digits) ==
               0;
  }
  return matchingUserId(key, pattern) != nullptr;
}

const UserId* matchingUserId(const Key& key, const std::string& pattern) {
  if (pattern.empty() || (startsHexPrefix(pattern) && !isBadKeyId(pattern))) return nullptr;
  const std::string wanted = upper(pattern);
  for (const UserId& uid : key.userIds)
    if (upper(uid.text).find(wanted) != std::string::npos) return &uid;
  return nullptr;
}

std::optional<std::vector<std::string>> gpgSearchTerms(const std::string& pattern) {
  if (pattern.empty()) return std::nullopt;
  if (!startsHexPrefix(pattern) || isBadKeyId(pattern))
    return std::vector<std::string>{"*" + pattern};
  const std::string digits = upper(pattern.substr(2));
  if (digits.size() == 8 || digits.size() == 16 || digits.size() == 40)
    return std::vector<std::string>{"0x" + digits};
  if (digits.size() != 6 && digits.size() != 7) return std::nullopt;
  static constexpr char hex[] = "0123456789ABCDEF";
  const size_t free = 8 - digits.size();
  std::vector<std::string> terms;
  for (size_t at = 0; at <= free; ++at)
    for (unsigned fill = 0; fill < (1u << (4 * free)); ++fill) {
      std::string id;
      for (size_t k = 0; k < free; ++k) id += hex[(fill >> (4 * k)) & 0xf];
      id.insert(at, digits);
      terms.push_back("0x" + id);
    }
  std::sort(terms.begin(), terms.end());
  terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
  return terms;
}

std::vector<const Key*> matchingKeys(const std::vector<Key>& keys, const std::string& pattern) {
  std::vector<const Key*> result;
  for (const Key& key : keys)
    if (keyMatches(key, pattern)) result.push_back(&key);
  return result;
}

}  // namespace pgp
