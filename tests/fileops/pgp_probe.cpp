// Stands in for pgp in the dialog tests: appends its arguments to the file
// named by VELK30_PROBE_LOG, one run a line, the arguments separated by the
// unit separator (0x1F), so a test sees exactly what a batch ran.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const char* log = std::getenv("VELK30_PROBE_LOG");
  if (!log) return 1;
  std::FILE* out = std::fopen(log, "a");
  if (!out) return 1;
  for (int i = 1; i < argc; ++i) std::fprintf(out, "%s%s", i > 1 ? "\x1f" : "", argv[i]);
  std::fputc('\n', out);
  std::fclose(out);
  return 0;
}
