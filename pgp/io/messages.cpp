/*
 * Sends informational text through the warning path, so both get the same escaping and final
 * newline.
 */
#include "io/messages.h"
#include "base/printable.h"

#include <cstdio>

namespace pgp {

void Messages::say(const std::string& text) const {
  if (settings_.verbose > 0) warn(text);
}

void Messages::warn(const std::string& text) const {
  std::fprintf(stderr, "%s\n", printableLines(text).c_str());
}

}  // namespace pgp
