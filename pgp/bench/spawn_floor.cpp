// pgp-bench-floor PROGRAM ARGS...: starts PROGRAM and waits for it, nothing
// else; its exit status is the program's. pgp-bench runs gpg through it for
// the least that any program pays which starts gpg and waits for it.

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[1], nullptr, nullptr, argv + 1, environ) != 0) return 127;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return 127;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}
