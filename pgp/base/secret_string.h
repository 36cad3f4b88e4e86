#pragma once
// A pass phrase in pgp's memory. It lives in pages of its own, locked into
// RAM where the system allows (so it is never written to swap) and left out
// of core files, and it is overwritten before those pages are given back:
// on destruction, on clear(), and when it grows (the text moves into larger
// pages and the old ones are wiped). It moves, and is copied only where a
// caller asks for a copy (copy()), so no stray duplicate stays behind in
// freed memory.

#include <cstddef>
#include <string_view>

namespace pgp {

class SecretString {
 public:
  SecretString() = default;
  explicit SecretString(std::string_view text);
  ~SecretString();
  SecretString(SecretString&& other) noexcept;
  SecretString& operator=(SecretString&& other) noexcept;
  SecretString(const SecretString&) = delete;
  SecretString& operator=(const SecretString&) = delete;

  SecretString copy() const { return SecretString(view()); }
  void push_back(char c);
  void pop_back() { wipe(data_ + --size_, 1); }
  void clear();

  const char* data() const { return data_ ? data_ : ""; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  char back() const { return data_[size_ - 1]; }
  std::string_view view() const { return {data(), size_}; }
  // Whether its pages are locked into RAM (mlock may be refused by the limit
  // on locked memory; the text is then still wiped).
  bool locked() const { return locked_; }

  // Overwrites memory that held a secret, in a way the compiler cannot drop.
  static void wipe(void* data, size_t size);

 private:
  void grow(size_t atLeast);
  void release();
  char* data_ = nullptr;
  size_t size_ = 0, capacity_ = 0;
  bool locked_ = false;
};

// Compares the whole of both texts whatever they hold, so the time taken
// tells nothing about where they differ.
bool operator==(const SecretString& a, std::string_view b);
inline bool operator==(const SecretString& a, const SecretString& b) { return a == b.view(); }

}  // namespace pgp
