#include "testsupport.h"

#include <fstream>
#include <sstream>

namespace testsupport {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void PrintTo(const ProbeRun& run, std::ostream* out) {
  *out << "in " << run.directory << ":";
  for (const std::string& arg : run.args) *out << " [" << arg << "]";
}

std::vector<ProbeRun> ReadProbeLog(const std::filesystem::path& log) {
  std::vector<ProbeRun> runs;
  std::ifstream in(log, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    std::stringstream fields(line);
    ProbeRun run;
    // The directory is the first field, so it is taken before the loop reads the rest as
    // arguments.
    std::getline(fields, run.directory, '\x1f');
    for (std::string arg; std::getline(fields, arg, '\x1f');) run.args.push_back(arg);
    runs.push_back(run);
  }
  return runs;
}

}  // namespace testsupport
