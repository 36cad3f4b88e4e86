// Stands in for pgp in the key management tests: appends its arguments to
// the file named by VELK30_PROBE_LOG, one run a line, the arguments
// separated by the unit separator (0x1F), and one line to the file named by
// VELK30_PROBE_REDIRECTS for a run whose output goes into a file (the
// listing refresh "pgp -kv > pgpkeys.tab"). For "-kv" it prints the file named
// by VELK30_PROBE_LISTING as its listing: the first half, then, when
// VELK30_PROBE_PAUSE names a file, it creates that name with ".reached"
// appended and prints the rest only once the named file is gone, so a test
// can look at a refresh that is still running.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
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
  std::FILE* out = std::fopen(log, "a");
  if (!out) return 1;
  for (int i = 1; i < argc; ++i) std::fprintf(out, "%s%s", i > 1 ? "\x1f" : "", argv[i]);
  std::fputc('\n', out);
  std::fclose(out);
  struct stat output {};
  if (const char* redirects = std::getenv("VELK30_PROBE_REDIRECTS");
      redirects && ::fstat(1, &output) == 0 && S_ISREG(output.st_mode))
    std::ofstream(redirects, std::ios::app) << argv[0] << "\n";

  const char* listing = std::getenv("VELK30_PROBE_LISTING");
  if (argc < 2 || std::strcmp(argv[1], "-kv") != 0 || !listing) return Done();
  std::stringstream text;
  text << std::ifstream(listing, std::ios::binary).rdbuf();
  const std::string bytes = text.str();
  std::cout << bytes.substr(0, bytes.size() / 2) << std::flush;
  if (const char* pause = std::getenv("VELK30_PROBE_PAUSE")) {
    std::ofstream(std::string(pause) + ".reached").flush();
    while (::access(pause, F_OK) == 0) ::usleep(10000);
  }
  std::cout << bytes.substr(bytes.size() / 2) << std::flush;
  return Done();
}
