// The batch interpreter: runs the lines of a batch text one after another,
// each through expansion, the command-line grammar, then a built-in command,
// a nested batch or a program started directly (never through a shell).
#pragma once

#include "command_line.hpp"
#include "environment.hpp"
#include "redirections.hpp"
#include "report.hpp"

#include <sys/types.h>
#include <list>
#include <memory>

#include <string>
#include <string_view>
#include <vector>

namespace dosbat {

class InterruptsIgnored;

class Interpreter {
 public:
  // `report` notes each program of the batch for whoever started dosbat
  // (report.hpp).
  explicit Interpreter(Environment environment, Report report = Report());
  ~Interpreter();

  // Up to `runs` consecutive plain program lines (one program, no pipe, no
  // redirection) run at the same time, each started in the batch's order;
  // any other line first waits until they have all ended. 1: one at a time.
  void setParallel(int runs) { parallel_ = runs; }

  // Runs a batch text; arguments[0] is the batch's own name (%0), the rest
  // are %1 and up. Returns when the text has ended or EXIT has run.
  void runBatch(std::string_view text, std::vector<std::string> arguments);

 private:
  using Builtin = void (Interpreter::*)(const Command&);

  // What a command's first word names, found before anything is started.
  struct Target {
    enum class Kind { Builtin, Batch, Program };
    Kind kind;
    Builtin builtin = nullptr;
    std::string path;
  };

  void runLine(std::string_view line);
  void runCommands(const std::vector<Command>& commands);
  std::optional<Target> resolve(const Command& command, std::string* why) const;
  void reportNotStarted(const Command& command, const std::string& cause) const;
  // A command started in a child process of its own.
  struct Child {
    pid_t pid = -1;
    bool started = false;  // it runs (a program's execve succeeded)
    bool program = false;  // a program, reported when started
    int line = 0;          // of the batch, for the report
    std::string name;
    OpenedRedirections files;
    std::unique_ptr<ResultPipe> result;
  };
  void runPipeline(const std::vector<Command>& commands, const std::vector<Target>& targets);
  // Starts one command of a pipeline on `input` (-1: dosbat's own) and
  // `output` (-1: dosbat's own). Nothing when it could not even be forked.
  std::optional<Child> startChild(const Command& command, const Target& target,
                                  OpenedRedirections files, int input, int output);
  // Waits for it, reports its end and result, and finishes its redirections.
  void finishChild(Child& child);
  // The same once it has ended with `status` (nullopt: it could not be
  // waited for).
  void completeChild(Child& child, std::optional<int> status);
  // A plain program line while others may still run (setParallel).
  void startConcurrently(const Command& command, const Target& target);
  // Waits for one of the programs running concurrently, or all of them.
  void finishOneRunning();
  void finishRunning();
  // In a new child process: the command, started through execve or run
  // there; a failed execve sends its errno through startErrorFd.
  [[noreturn]] void runInChild(const Command& command, const Target& target, int startErrorFd,
                               const std::vector<std::string>& extraEnvironment);
  [[noreturn]] void execProgram(const Command& command, const std::string& path, int startErrorFd,
                                const std::vector<std::string>& extraEnvironment);
  void runInThisProcess(const Command& command, const Target& target);
  void runNestedBatch(const std::string& path, const Command& command);
  std::string prompt() const;

  static Builtin findBuiltin(std::string_view name);

  // Built-in commands (builtins.cpp). SET and REM work on the raw line.
  void setVariable(std::string_view assignment);
  void echo(const Command& command);
  void pause(const Command& command);
  void deleteFiles(const Command& command);
  void changeDirectory(const Command& command);
  void clearScreen(const Command& command);
  void exitBatch(const Command& command);
  void more(const Command& command);

  Environment environment_;
  std::vector<std::string> arguments_;  // of the batch running now
  bool echoOn_ = true;
  bool exitRequested_ = false;
  int nestingDepth_ = 0;
  int line_ = 0;  // of the outermost batch, counted from 1
  int parallel_ = 1;
  std::list<Child> running_;  // plain program lines running concurrently
  std::unique_ptr<InterruptsIgnored> interruptsIgnored_;  // while they run
  int keyboardFd_;  // standard input as dosbat found it: where MORE reads its keys
  Report report_;
};

}  // namespace dosbat
