#pragma once
// Rewrites the "Version:" header of every ASCII-armour block gpg writes, so
// that +armor_version=2.6.2 gives "Version: 2.6.2" as PGP 2.6 wrote it.
// Armour headers are outside what a signature covers, so the change is safe.

#include <functional>
#include <string>

namespace pgp {

class ArmorVersionFilter {
 public:
  using Sink = std::function<void(const std::string&)>;
  ArmorVersionFilter(std::string version, Sink sink)
      : version_(std::move(version)), sink_(std::move(sink)) {}

  void feed(const char* data, size_t size);
  void finish();
  void reset();  // back to the start, for output written anew

 private:
  void line(const std::string& text);  // one line with its line end
  std::string version_;
  Sink sink_;
  std::string partial_;
  std::string out_;
  bool inHeader_ = false;
};

}  // namespace pgp
