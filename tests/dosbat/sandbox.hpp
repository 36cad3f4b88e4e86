// A temporary directory in which the real dosbat runs a real batch file:
// (root is a temporary folder whose name holds a blank and a non-ASCII letter)
//   root/bin    a copy of dosbat, so that its own folder (searched first)
//               holds only what a test puts there
//   root/work   the current directory of the batch
//   root/tools  holds "pgp", a copy of the probe program, reachable only
//               once the batch has added this directory to PATH
#pragma once

#include <sys/types.h>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct DosbatResult {
  int exitCode = -1;  // -1 when dosbat did not exit normally
  std::string out;
  std::string err;
};

class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::filesystem::path& work() const { return work_; }
  const std::filesystem::path& tools() const { return tools_; }
  const std::filesystem::path& bin() const { return bin_; }
  const std::filesystem::path& root() const { return root_; }

  // "{tools}", "{work}" and "{root}" in text become those directories.
  std::string fillIn(std::string text) const;

  void writeFile(const std::filesystem::path& relativeToWork, const std::string& bytes) const;
  std::string readFile(const std::filesystem::path& relativeToWork) const;
  void installProbe(const std::filesystem::path& relativeToRoot) const;
  // "NAME=value" texts dosbat gets besides its small fixed environment.
  void addEnvironment(std::string entry) { extraEnvironment_.push_back(std::move(entry)); }
  // dosbat gets `fd` as its descriptor 3 (all others beyond 2 are closed).
  void giveDescriptor(int fd) { extraFd_ = fd; }
  // Names of the files and directories in work, sorted.
  std::vector<std::string> workEntries() const;

  // Runs dosbat on arguments to its end. Standard input is closed when
  // input is null, else a file holding *input; out and err are collected.
  DosbatResult run(const std::vector<std::string>& arguments,
                   const std::string* input = nullptr) const;

  // Starts dosbat on the given descriptors (-1: closed) in a process
  // group of its own, in work, with a small fixed environment.
  pid_t start(const std::vector<std::string>& arguments, int inputFd, int outputFd,
              int errorFd) const;
  // The same in a session of its own whose controlling terminal is the
  // pseudo-terminal behind *terminal (its other side, for the test), as in
  // a console window: closing *terminal hangs it up.
  pid_t startOnTerminal(const std::vector<std::string>& arguments, int* terminal) const;
  // The same with its standard input and output on pipes: the test writes
  // keys into *keys and reads the screen from *screen.
  pid_t startPiped(const std::vector<std::string>& arguments, int* keys, int* screen) const;
  static int waitForExit(pid_t pid);
  // Polls `done` until it holds, for at most half a minute; whether it did.
  static bool waitUntil(const std::function<bool()>& done);
  // Ends what start() started, dosbat and its programs, and reaps dosbat:
  // for a test that gave up waiting on it.
  static void stop(pid_t pid);

 private:
  std::filesystem::path root_;
  std::filesystem::path work_;
  std::filesystem::path tools_;
  std::filesystem::path bin_;
  std::vector<std::string> extraEnvironment_;
  int extraFd_ = -1;
};
