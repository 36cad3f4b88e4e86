#include "base/secret_string.h"

#include <sys/mman.h>
#include <unistd.h>
#include <cstring>
#include <new>
#include <utility>

namespace pgp {

SecretString::SecretString(std::string_view text) {
  grow(text.size());
  std::memcpy(data_, text.data(), text.size());
  size_ = text.size();
}

SecretString::~SecretString() { release(); }

SecretString::SecretString(SecretString&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      locked_(std::exchange(other.locked_, false)) {}

SecretString& SecretString::operator=(SecretString&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    locked_ = std::exchange(other.locked_, false);
  }
  return *this;
}

void SecretString::push_back(char c) {
  if (size_ == capacity_) grow(size_ + 1);
  data_[size_++] = c;
}

void SecretString::clear() {
  wipe(data_, size_);
  size_ = 0;
}

void SecretString::wipe(void* data, size_t size) {
  if (data && size) ::explicit_bzero(data, size);
}

// Pages of its own: locking and unlocking them touches no other data, and
// they are kept out of core files.
void SecretString::grow(size_t atLeast) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const size_t capacity = (atLeast / page + 1) * page;
  void* pages =
      ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
  ::madvise(pages, capacity, MADV_DONTDUMP);
  const bool locked = ::mlock(pages, capacity) == 0;
  if (size_) std::memcpy(pages, data_, size_);
  const size_t size = size_;
  release();
  data_ = static_cast<char*>(pages);
  size_ = size;
  capacity_ = capacity;
  locked_ = locked;
}

void SecretString::release() {
  if (!data_) return;
  wipe(data_, capacity_);
  if (locked_) ::munlock(data_, capacity_);
  ::munmap(data_, capacity_);
  data_ = nullptr;
  size_ = capacity_ = 0;
  locked_ = false;
}

bool operator==(const SecretString& a, std::string_view b) {
  unsigned char differ = a.size() == b.size() ? 0 : 1;
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) differ |= static_cast<unsigned char>(a.data()[i] ^ b[i]);
  return differ == 0;
}

}  // namespace pgp
