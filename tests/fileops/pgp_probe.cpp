// Stands in for pgp in the dialog tests: appends its arguments to the file
// named by VELK30_PROBE_LOG, one run a line, the arguments separated by the
// unit separator (0x1F), so a test sees exactly what a batch ran; and the
// directory it ran in, one run a line, to VELK30_PROBE_LOG with ".dirs"
// appended.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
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
  char dir[PATH_MAX];
  std::FILE* dirs = std::fopen((std::string(log) + ".dirs").c_str(), "a");
  if (!dirs || !getcwd(dir, sizeof dir)) return 1;
  std::fprintf(dirs, "%s\n", dir);
  std::fclose(dirs);
  return Done();
}
