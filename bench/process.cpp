/*
 * Spawns a program and blocks until it ends. The passphrase goes into a pipe before the child
 * exists, file actions then arrange the child's descriptors and directory, and the parent drops
 * its read end before waiting.
 */
#include "process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace bench {

int Run(const std::vector<std::string>& argv, const std::filesystem::path& directory,
        const std::vector<std::string>& extra, const std::string& passphrase) {
  int ends[2] = {-1, -1};
  if (!passphrase.empty()) {
    if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
    const std::string line = passphrase + "\n";
    (void)!::write(ends[1], line.data(), line.size());
    ::close(ends[1]);
  }
  // The extras come first because getenv returns the first match, so they win over an inherited
  // variable of the same name.
  std::vector<std::string> environment = extra;
  for (char** entry = environ; *entry; ++entry) environment.push_back(*entry);
  std::vector<char*> argp, envp;
  std::vector<std::string> args = argv;
  for (std::string& text : args) argp.push_back(text.data());
  argp.push_back(nullptr);
  for (std::string& text : environment) envp.push_back(text.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate on 3 survives the exec, unlike the pipe's own close-on-exec descriptors.
  if (ends[0] >= 0) posix_spawn_file_actions_adddup2(&actions, ends[0], 3);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  pid_t pid = -1;
  const int error = ::posix_spawnp(&pid, argp.front(), &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (ends[0] >= 0) ::close(ends[0]);
  if (error != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal gives -1, just as a failed spawn does.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace bench
