#include "io/armor_filter.h"

#include <cstring>

namespace pgp {

void ArmorVersionFilter::line(const std::string& text) {
  if (inHeader_) {
    const bool blank = text == "\n" || text == "\r\n";
    if (blank)
      inHeader_ = false;
    else if (text.rfind("Version:", 0) == 0)
      return;
    out_ += text;
    return;
  }
  out_ += text;
  if (text.rfind("-----BEGIN PGP ", 0) == 0 &&
      text.rfind("-----BEGIN PGP SIGNED MESSAGE", 0) != 0) {
    const std::string ending = text.size() > 1 && text[text.size() - 2] == '\r' ? "\r\n" : "\n";
    out_ += "Version: " + version_ + ending;
    inHeader_ = true;
  }
}

void ArmorVersionFilter::feed(const char* data, size_t size) {
  const char* end = data + size;
  while (data < end) {
    const char* newline =
        static_cast<const char*>(std::memchr(data, '\n', static_cast<size_t>(end - data)));
    if (!newline) {
      partial_.append(data, end);
      break;
    }
    partial_.append(data, newline + 1);
    line(partial_);
    partial_.clear();
    data = newline + 1;
  }
  if (out_.size() >= (1 << 16)) {
    sink_(out_);
    out_.clear();
  }
}

void ArmorVersionFilter::reset() {
  partial_.clear();
  out_.clear();
  inHeader_ = false;
}

void ArmorVersionFilter::finish() {
  if (!partial_.empty()) line(partial_);
  partial_.clear();
  if (!out_.empty()) sink_(out_);
  out_.clear();
}

}  // namespace pgp
