#pragma once
// What pgp tells the user besides its data.

#include "cli/command_line.h"

#include <string>

namespace pgp {

class Messages {
 public:
  explicit Messages(const Settings& settings) : settings_(settings) {}

  // PGP's informational lines, on standard error so standard output stays
  // the data (listings, eyes-only text); silent with +verbose=0. Control
  // characters in them are shown escaped.
  void say(const std::string& text) const;
  // A warning, shown whatever +verbose says.
  void warn(const std::string& text) const;

 private:
  const Settings& settings_;
};

}  // namespace pgp
