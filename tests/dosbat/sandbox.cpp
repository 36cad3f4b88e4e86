#include "sandbox.hpp"

#include "testsupport.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;
using testsupport::ReadFile;

namespace {

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

int openOrThrow(const fs::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot open " + path.string());
  return fd;
}

}  // namespace

Sandbox::Sandbox() {
  std::string pattern = (fs::temp_directory_path() / "dosbat t\xC3\xABst-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary directory");
  root_ = pattern;
  work_ = root_ / "work";
  tools_ = root_ / "tools";
  bin_ = root_ / "bin";
  fs::create_directory(work_);
  fs::create_directory(tools_);
  fs::create_directory(bin_);
  fs::copy_file(DOSBAT_BINARY, bin_ / "dosbat");
  installProbe("tools/pgp");
}

Sandbox::~Sandbox() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::string Sandbox::fillIn(std::string text) const {
  replaceAll(text, "{tools}", tools_.string());
  replaceAll(text, "{work}", work_.string());
  replaceAll(text, "{root}", root_.string());
  return text;
}

void Sandbox::writeFile(const fs::path& relativeToWork, const std::string& bytes) const {
  std::ofstream(work_ / relativeToWork, std::ios::binary) << bytes;
}

std::string Sandbox::readFile(const fs::path& relativeToWork) const {
  return ReadFile(work_ / relativeToWork);
}

void Sandbox::installProbe(const fs::path& relativeToRoot) const {
  fs::create_directories((root_ / relativeToRoot).parent_path());
  fs::copy_file(DOSBAT_PROBE_BINARY, root_ / relativeToRoot, fs::copy_options::overwrite_existing);
}

std::vector<std::string> Sandbox::workEntries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(work_))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

// In the new child: what the descriptors become, then dosbat.
[[noreturn]] void execDosbat(const fs::path& bin, const fs::path& work, const fs::path& root,
                             const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment, const int (&fds)[3],
                             int extraFd) {
  std::vector<std::string> argvTexts{(bin / "dosbat").string()};
  argvTexts.insert(argvTexts.end(), arguments.begin(), arguments.end());
  std::vector<std::string> envTexts{"PATH=/usr/bin:/bin", "HOME=" + root.string(), "LC_ALL=C"};
  envTexts.insert(envTexts.end(), environment.begin(), environment.end());
  std::vector<char*> argv;
  for (std::string& text : argvTexts) argv.push_back(text.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& text : envTexts) envp.push_back(text.data());
  envp.push_back(nullptr);
  for (int target = 0; target < 3; ++target) {
    if (fds[target] < 0)
      ::close(target);
    else
      ::dup2(fds[target], target);
  }
  if (extraFd >= 0 && extraFd != 3) ::dup2(extraFd, 3);
  if (extraFd >= 0) ::fcntl(3, F_SETFD, 0);
  // Only what dosbat opens itself may reach its programs.
  ::close_range(extraFd >= 0 ? 4 : 3, ~0U, 0);
  if (::chdir(work.c_str()) == 0) ::execve(argv[0], argv.data(), envp.data());
  ::_exit(126);
}

}  // namespace

pid_t Sandbox::start(const std::vector<std::string>& arguments, int inputFd, int outputFd,
                     int errorFd) const {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  // A group of its own: the Ctrl+C a probe sends its group must not
  // reach the test program.
  ::setpgid(0, 0);
  execDosbat(bin_, work_, root_, arguments, extraEnvironment_, {inputFd, outputFd, errorFd},
             extraFd_);
}

pid_t Sandbox::startOnTerminal(const std::vector<std::string>& arguments, int* terminal) const {
  int programSide = -1;
  if (::openpty(terminal, &programSide, nullptr, nullptr, nullptr) != 0)
    throw std::runtime_error("cannot open a pseudo-terminal");
  const pid_t pid = ::fork();
  if (pid != 0) {
    ::close(programSide);
    return pid;
  }
  ::setsid();
  ::ioctl(programSide, TIOCSCTTY, 0);
  execDosbat(bin_, work_, root_, arguments, extraEnvironment_,
             {programSide, programSide, programSide}, extraFd_);
}

pid_t Sandbox::startPiped(const std::vector<std::string>& arguments, int* keys, int* screen) const {
  int input[2];
  int output[2];
  if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
    throw std::runtime_error("cannot create pipes");
  const pid_t pid = start(arguments, input[0], output[1], STDERR_FILENO);
  ::close(input[0]);
  ::close(output[1]);
  *keys = input[1];
  *screen = output[0];
  return pid;
}

int Sandbox::waitForExit(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool Sandbox::waitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ::usleep(10000);
  }
  return true;
}

void Sandbox::stop(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

DosbatResult Sandbox::run(const std::vector<std::string>& arguments,
                          const std::string* input) const {
  int inputFd = -1;
  if (input) {
    std::ofstream(root_ / "stdin", std::ios::binary) << *input;
    inputFd = openOrThrow(root_ / "stdin", O_RDONLY);
  }
  const int outputFd = openOrThrow(root_ / "stdout", O_WRONLY | O_CREAT | O_TRUNC);
  const int errorFd = openOrThrow(root_ / "stderr", O_WRONLY | O_CREAT | O_TRUNC);
  const pid_t pid = start(arguments, inputFd, outputFd, errorFd);
  for (const int fd : {inputFd, outputFd, errorFd}) {
    if (fd >= 0) ::close(fd);
  }
  DosbatResult result;
  result.exitCode = waitForExit(pid);
  result.out = ReadFile(root_ / "stdout");
  result.err = ReadFile(root_ / "stderr");
  return result;
}
