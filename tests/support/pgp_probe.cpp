// Stands in for pgp in the dialog tests (file operations, clipboard, keys).
//
// Every run appends one line to the file named by VELK30_PROBE_LOG: the
// directory it ran in, then each argument, separated by the unit separator
// (0x1F), so a test sees exactly what a batch ran and where
// (testsupport::ReadProbeLog reads it back). Then, as pgp would:
// - given an existing input file and "-o name", it writes "probe: " and the
//   input's bytes to that name, as its result;
// - when its output goes into a file (the listing refresh
//   "pgp -kv > pgpkeys.tab"), it appends one line to the file named by
//   VELK30_PROBE_REDIRECTS, if set;
// - for "-kv" it prints the file named by VELK30_PROBE_LISTING, if set, as
//   its listing: the first half, then, when VELK30_PROBE_PAUSE names a file,
//   it creates that name with ".reached" appended and prints the rest only
//   once the named file is gone, so a test can look at a refresh that is
//   still running;
// - it states its result on PGPRESULTFD, exit code 0 and nothing more.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

std::string ReadFile(const char* path) {
  std::stringstream bytes;
  bytes << std::ifstream(path, std::ios::binary).rdbuf();
  return bytes.str();
}

// The front end counts a job as done only with its result line.
int Done() {
  if (const char* fd = std::getenv("PGPRESULTFD"); fd && *fd) {
    const std::string line = "0\n";
    if (::write(std::atoi(fd), line.data(), line.size()) < 0) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* log = std::getenv("VELK30_PROBE_LOG");
  if (!log) return 1;
  char directory[PATH_MAX] = "";
  if (!::getcwd(directory, sizeof directory)) return 1;
  std::string line = directory;
  std::string input, output;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    line += '\x1f' + argument;
    if (argument == "-o" && i + 1 < argc) {
      output = argv[i + 1];
    } else if (input.empty() && !argument.empty() && argument[0] != '-' &&
               std::ifstream(argument)) {
      input = argument;
    }
  }
  if (!(std::ofstream(log, std::ios::app | std::ios::binary) << line << '\n')) return 1;

  if (!input.empty() && !output.empty())
    std::ofstream(output, std::ios::binary) << "probe: " << ReadFile(input.c_str());

  struct stat out {};
  if (const char* redirects = std::getenv("VELK30_PROBE_REDIRECTS");
      redirects && ::fstat(1, &out) == 0 && S_ISREG(out.st_mode))
    std::ofstream(redirects, std::ios::app) << argv[0] << "\n";

  const char* listing = std::getenv("VELK30_PROBE_LISTING");
  if (argc < 2 || std::strcmp(argv[1], "-kv") != 0 || !listing) return Done();
  const std::string bytes = ReadFile(listing);
  std::cout << bytes.substr(0, bytes.size() / 2) << std::flush;
  if (const char* pause = std::getenv("VELK30_PROBE_PAUSE")) {
    std::ofstream(std::string(pause) + ".reached").flush();
    while (::access(pause, F_OK) == 0) ::usleep(10000);
  }
  std::cout << bytes.substr(bytes.size() / 2) << std::flush;
  return Done();
}
