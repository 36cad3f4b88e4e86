#pragma once
// Where gpg's standard output goes: into an output file, or into pgp's own
// standard output.

#include "cli/command_line.h"
#include "gnupg/gpg_runner.h"

#include <functional>

namespace pgp {

// Writes gpg's standard output into an output file: directly, or through the
// armour filter when +armor_version asks for a "Version:" line. Returns what
// undoes a failed try (a wrong pass phrase) before the next.
std::function<void()> attachOutput(GpgOptions& options, OutputFile& file, const Settings& settings,
                                   bool armored);
// The same for filter mode (-f): into pgp's standard output.
std::function<void()> attachStandardOutput(GpgOptions& options, const Settings& settings,
                                           bool armored);

}  // namespace pgp
