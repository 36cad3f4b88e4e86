// Stands in for pgp in the clipboard dialog tests. Appends one line to the
// file named by VELK30_PROBE_LOG: the directory it ran in, then its
// arguments, separated by the unit separator (0x1F). When it is given an
// existing input file and "-o name", it writes "probe: " and the input's
// bytes to that name, as pgp would write its result.
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

// States its result as pgp does, with nothing more to say than its exit
// code 0: the front end counts a job as done only with it.
int Done() {
  if (const char* fd = std::getenv("PGPRESULTFD"); fd && *fd) {
    const std::string line = "0\n";
    if (::write(std::atoi(fd), line.data(), line.size()) < 0) return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  const char* log = std::getenv("VELK30_PROBE_LOG");
  if (!log) return 1;
  char directory[4096] = "";
  if (!::getcwd(directory, sizeof directory)) return 1;
  std::ofstream(log, std::ios::app) << directory;
  std::string input, output;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    std::ofstream(log, std::ios::app) << '\x1f' << argument;
    if (argument == "-o" && i + 1 < argc) {
      output = argv[i + 1];
    } else if (input.empty() && argument[0] != '-' && std::ifstream(argument)) {
      input = argument;
    }
  }
  std::ofstream(log, std::ios::app) << '\n';
  if (input.empty() || output.empty()) return Done();
  std::stringstream bytes;
  bytes << std::ifstream(input, std::ios::binary).rdbuf();
  std::ofstream(output, std::ios::binary) << "probe: " << bytes.str();
  return Done();
}
