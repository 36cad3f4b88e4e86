#pragma once
// The command line a command carries out, and the terminal its questions
// go to.

#include "cli/command_line.h"
#include "cli/terminal.h"

#include <utility>

namespace pgp {

class CommandSettings {
  // The command line as the command takes it: first, so that the
  // references below can refer to it.
  const Invocation resolved_;

 public:
  explicit CommandSettings(Invocation resolved)
      : resolved_(std::move(resolved)), terminal(resolved_.settings) {}
  CommandSettings(const CommandSettings&) = delete;
  CommandSettings& operator=(const CommandSettings&) = delete;

  const Invocation& invocation = resolved_;
  const Settings& settings = resolved_.settings;
  Terminal terminal;
};

}  // namespace pgp
