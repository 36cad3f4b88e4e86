// velk30-bench-durable-floor HOME PASSFILE NAME...: for each NAME, in turn,
// `gpg -c` into NAME.pgp (its ending replaced) (the passphrase on a pipe of its own, from the
// file PASSFILE), then the durability steps a directory encryption takes:
// the encrypted copy and its folder synced, the plain file overwritten with
// random bytes, synced and removed. The same work as `pgp -cw` done the
// plain way, with nothing else: no scratch names, no checks, no messages.
// Exit status 0 when every file was encrypted and wiped.
#include "common/write_all.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

namespace {

bool SyncPath(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

bool Wipe(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) return false;
  std::vector<char> block(static_cast<std::size_t>(info.st_size));
  bool ok = ::getrandom(block.data(), block.size(), 0) == static_cast<ssize_t>(block.size()) &&
            common::writeAll(fd, block.data(), block.size()) && ::fsync(fd) == 0;
  ::close(fd);
  return ::unlink(path.c_str()) == 0 && ok;
}

bool Encrypt(const char* home, const std::string& passphrase, const std::string& name) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  const bool handed = common::writeAll(ends[1], passphrase);
  ::close(ends[1]);
  if (!handed) {
    ::close(ends[0]);
    return false;
  }
  // "letter.txt" into "letter.pgp", as the job names it.
  const std::size_t dot = name.rfind('.');
  const std::size_t slash = name.rfind('/');
  const bool ending =
      dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash + 1);
  const std::string output = (ending ? name.substr(0, dot) : name) + ".pgp";
  // The options pgp gives gpg for conventional encryption that bear on the
  // work: no key ring and no saved random pool, so no lock of the home.
  const char* argv[] = {"gpg",
                        "--homedir",
                        home,
                        "--batch",
                        "--quiet",
                        "--no-keyring",
                        "--no-random-seed-file",
                        "--pinentry-mode",
                        "loopback",
                        "--passphrase-fd",
                        "3",
                        "--no-symkey-cache",
                        "--output",
                        output.c_str(),
                        "--symmetric",
                        "--",
                        name.c_str(),
                        nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[0], 3);
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, "gpg", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[0]);
  int status = 0;
  if (error != 0) return false;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
  return SyncPath(output, O_RDONLY) && SyncPath(folder, O_RDONLY | O_DIRECTORY) && Wipe(name);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  std::string passphrase;
  const int fd = ::open(argv[2], O_RDONLY | O_CLOEXEC);
  char block[256];
  for (ssize_t n; fd >= 0 && (n = ::read(fd, block, sizeof block)) > 0;)
    passphrase.append(block, static_cast<std::size_t>(n));
  if (fd < 0) return 2;
  ::close(fd);
  passphrase += '\n';
  bool ok = true;
  for (int i = 3; i < argc; ++i) ok = Encrypt(argv[1], passphrase, argv[i]) && ok;
  return ok ? 0 : 1;
}
