// Helpers every area's tests share, free of Qt and of the program's code.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace testsupport {

// The whole of a file, byte for byte; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// One run of the pgp stand-in (velk30-pgp-probe): the directory it ran in
// and its arguments.
struct ProbeRun {
  std::string directory;
  std::vector<std::string> args;
  bool operator==(const ProbeRun&) const = default;
};
// How a failing case shows a run: "in DIR: [arg] [arg]".
void PrintTo(const ProbeRun& run, std::ostream* out);
// The runs the stand-in logged to `log` (the file VELK30_PROBE_LOG named),
// in order.
std::vector<ProbeRun> ReadProbeLog(const std::filesystem::path& log);

}  // namespace testsupport
