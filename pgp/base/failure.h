#pragma once
#include "base/exit_codes.h"

#include <stdexcept>
#include <string>

namespace pgp {

// A failure that ends the command: its exit code and the one line pgp
// prints on standard error for it.
class Failure : public std::runtime_error {
 public:
  Failure(ExitCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
  ExitCode code() const { return code_; }

 private:
  ExitCode code_;
};

}  // namespace pgp
