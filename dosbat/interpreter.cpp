#include "interpreter.hpp"

#include "console.hpp"
#include "job_end.hpp"
#include "program_search.hpp"
#include "redirections.hpp"
#include "secret_line.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace dosbat {

namespace {

constexpr std::string_view badCommand = "Bad command or file name";
// A batch that runs itself would otherwise recurse until the stack overflows.
constexpr int maxNestingDepth = 32;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view skipBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  return text;
}

}  // namespace

// While a program runs, Ctrl+C and Ctrl+\ are meant for it: the terminal
// sends them to the whole foreground group, dosbat included, and dosbat must
// go on with the next line once the program has ended.
class InterruptsIgnored {
 public:
  InterruptsIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &savedInterrupt_);
    ::sigaction(SIGQUIT, &ignore, &savedQuit_);
  }
  ~InterruptsIgnored() {
    ::sigaction(SIGINT, &savedInterrupt_, nullptr);
    ::sigaction(SIGQUIT, &savedQuit_, nullptr);
  }
  InterruptsIgnored(const InterruptsIgnored&) = delete;
  InterruptsIgnored& operator=(const InterruptsIgnored&) = delete;

  // In a new child: the default reaction again, which exec keeps.
  static void restoreDefaultsInChild() {
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGQUIT, SIG_DFL);
  }

 private:
  struct sigaction savedInterrupt_ {};
  struct sigaction savedQuit_ {};
};

namespace {

// Standard input and output of dosbat itself, put back when a command that
// runs inside dosbat is done with its redirections.
class SavedStandardStreams {
 public:
  SavedStandardStreams()
      : savedInput_(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3)),
        savedOutput_(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3)) {}
  ~SavedStandardStreams() {
    restore(savedInput_, STDIN_FILENO);
    restore(savedOutput_, STDOUT_FILENO);
  }
  SavedStandardStreams(const SavedStandardStreams&) = delete;
  SavedStandardStreams& operator=(const SavedStandardStreams&) = delete;

 private:
  static void restore(int saved, int target) {
    if (saved < 0) return;
    ::dup2(saved, target);
    ::close(saved);
  }

  int savedInput_;
  int savedOutput_;
};

void redirectStandardStreams(const OpenedRedirections& files) {
  if (files.input() >= 0) ::dup2(files.input(), STDIN_FILENO);
  if (files.output() >= 0) ::dup2(files.output(), STDOUT_FILENO);
}

// The errno of a failed execve, sent by the child through a pipe that a
// successful exec closes; 0 when the program started.
int readStartError(int fd) {
  int error = 0;
  for (;;) {
    const ssize_t got = ::read(fd, &error, sizeof error);
    if (got < 0 && errno == EINTR) continue;
    return got == static_cast<ssize_t>(sizeof error) ? error : 0;
  }
}

// The child's wait status; nullopt when it could not be waited for.
std::optional<int> waitForChild(pid_t pid) {
  int status = 0;
  int result = 0;
  while ((result = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  jobEnd::forgetChild(pid);
  if (result != pid) return std::nullopt;
  return status;
}

std::vector<char*> nullTerminated(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

Interpreter::Interpreter(Environment environment, Report report)
    : environment_(std::move(environment)),
      keyboardFd_(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3)),
      report_(std::move(report)) {}

Interpreter::~Interpreter() { finishRunning(); }

void Interpreter::runBatch(std::string_view text, std::vector<std::string> arguments) {
  arguments_ = std::move(arguments);
  while (!text.empty() && !exitRequested_ && jobEnd::signal() == 0 && !jobEnd::stopRequested()) {
    size_t end = text.find('\n');
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (nestingDepth_ == 0) ++line_;
    runLine(line);
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  if (nestingDepth_ == 0) finishRunning();
}

void Interpreter::runLine(std::string_view line) {
  line = skipBlanks(line);
  const bool quiet = line.starts_with('@');
  if (quiet) line = skipBlanks(line.substr(1));
  if (line.empty() || line.starts_with(':'))  // a blank line or a label
    return;

  const std::string expanded = expandLine(line, environment_, arguments_);
  if (echoOn_ && !quiet) writeOut(prompt() + expanded + '\n');

  // REM and SET take the rest of the line as it stands: no quotes, no
  // redirections.
  const std::string_view text = skipBlanks(expanded);
  const size_t keywordEnd = std::min(text.find_first_of(" \t"), text.size());
  const std::string_view keyword = text.substr(0, keywordEnd);
  if (equalsIgnoringCase(keyword, "REM")) return;
  if (equalsIgnoringCase(keyword, "SET")) {
    finishRunning();
    setVariable(text.substr(keywordEnd));
    return;
  }

  const auto commands = parseCommandLine(text);
  if (!commands) {
    finishRunning();
    writeErrorLine(badCommand);
    return;
  }
  if (!commands->empty()) runCommands(*commands);
}

std::optional<Interpreter::Target> Interpreter::resolve(const Command& command,
                                                        std::string* why) const {
  const std::string& name = command.words.front().text;
  if (const Builtin builtin = findBuiltin(name)) return Target{Target::Kind::Builtin, builtin, {}};
  auto path = findProgram(name, environment_, why);
  if (!path) return std::nullopt;
  const auto kind = isBatchFileName(*path) ? Target::Kind::Batch : Target::Kind::Program;
  return Target{kind, nullptr, std::move(*path)};
}

void Interpreter::runCommands(const std::vector<Command>& commands) {
  std::vector<Target> targets;
  for (const Command& command : commands) {
    std::string why;
    auto target = resolve(command, &why);
    if (!target) {
      writeErrorLine(badCommand);
      reportNotStarted(command, why);
      return;
    }
    targets.push_back(std::move(*target));
  }
  if (parallel_ > 1 && commands.size() == 1 && commands.front().redirections.empty() &&
      targets.front().kind == Target::Kind::Program) {
    startConcurrently(commands.front(), targets.front());
    return;
  }
  finishRunning();

  // A lone built-in or batch runs here, so that what it changes (echo,
  // environment, directory) stays for the following lines.
  if (commands.size() == 1 && targets.front().kind != Target::Kind::Program) {
    OpenedRedirections files;
    if (!files.open(commands.front().redirections)) return;
    {
      SavedStandardStreams restoreAfterwards;
      redirectStandardStreams(files);
      runInThisProcess(commands.front(), targets.front());
    }
    files.finish(jobEnd::signal() == 0);  // a batch cut short by a hang-up is not done
    return;
  }
  runPipeline(commands, targets);
}

void Interpreter::runPipeline(const std::vector<Command>& commands,
                              const std::vector<Target>& targets) {
  InterruptsIgnored whileChildrenRun;
  std::vector<Child> children;
  int input = -1;  // read end of the pipe from the previous command
  for (size_t i = 0; i < commands.size() && jobEnd::signal() == 0; ++i) {
    const bool last = i + 1 == commands.size();
    OpenedRedirections files;
    if (!files.open(commands[i].redirections)) break;
    int pipeEnds[2] = {-1, -1};
    if (!last && ::pipe2(pipeEnds, O_CLOEXEC) != 0) {
      writeErrorLine("Cannot create a pipe: " + std::string(std::strerror(errno)));
      break;
    }
    auto child = startChild(commands[i], targets[i], std::move(files), input, pipeEnds[1]);
    if (child) children.push_back(std::move(*child));
    if (input >= 0) ::close(input);
    if (!last) ::close(pipeEnds[1]);
    input = pipeEnds[0];
    if (!child) break;
  }
  if (input >= 0) ::close(input);
  for (Child& child : children) finishChild(child);
}

std::optional<Interpreter::Child> Interpreter::startChild(const Command& command,
                                                          const Target& target,
                                                          OpenedRedirections files, int input,
                                                          int output) {
  const std::string& name = command.words.front().text;
  int startError[2] = {-1, -1};
  if (::pipe2(startError, O_CLOEXEC) != 0) {
    writeErrorLine("Cannot create a pipe: " + std::string(std::strerror(errno)));
    return std::nullopt;
  }
  const bool program = target.kind == Target::Kind::Program;
  std::unique_ptr<ResultPipe> result;
  if (program && report_.enabled()) result = std::make_unique<ResultPipe>();
  const int passPhrase = program ? secretLine::freshPipe() : -1;
  pid_t pid = -1;
  {
    jobEnd::StartingChild starting;
    pid = ::fork();
    if (pid == 0) {
      jobEnd::StartingChild::inChild();
      if (input >= 0) ::dup2(input, STDIN_FILENO);
      if (output >= 0) ::dup2(output, STDOUT_FILENO);
      redirectStandardStreams(files);
      std::vector<std::string> extraEnvironment;
      if (result && result->valid()) extraEnvironment.push_back(result->inChild());
      if (passPhrase >= 0) {
        ::fcntl(passPhrase, F_SETFD, 0);
        extraEnvironment.push_back("PGPPASSFD=" + std::to_string(passPhrase));
      }
      runInChild(command, target, startError[1], extraEnvironment);
    }
    if (pid > 0) starting.registerChild(pid);
  }
  ::close(startError[1]);
  if (result) result->closeWriteEnd();
  if (passPhrase >= 0) ::close(passPhrase);
  if (pid < 0) {
    writeErrorLine("Cannot start " + name + ": " + std::strerror(errno));
    ::close(startError[0]);
    return std::nullopt;
  }
  const int error = readStartError(startError[0]);
  ::close(startError[0]);
  // Found but not runnable (no interpreter line, wrong format): to the
  // user it is no program either.
  if (error != 0) {
    writeErrorLine(badCommand);
    reportNotStarted(command, std::strerror(error));
  } else if (program) {
    report_.started(line_, name);
  }
  return Child{pid, error == 0, program, line_, name, std::move(files), std::move(result)};
}

void Interpreter::finishChild(Child& child) { completeChild(child, waitForChild(child.pid)); }

void Interpreter::completeChild(Child& child, std::optional<int> status) {
  // Only a program that ended by itself and succeeded replaces the file of
  // its "> file": one that failed may have been cut short (one that could
  // not write all its output to a full disk says so and fails).
  const bool succeeded = status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
  if (child.started && child.program && status) {
    report_.ended(child.line, child.name, *status);
    if (child.result)
      if (const std::string text = child.result->take(); !text.empty())
        report_.result(child.line, text);
  }
  child.files.finish(child.started && succeeded);
}

void Interpreter::startConcurrently(const Command& command, const Target& target) {
  if (!interruptsIgnored_) interruptsIgnored_ = std::make_unique<InterruptsIgnored>();
  while (running_.size() >= static_cast<size_t>(parallel_)) finishOneRunning();
  if (jobEnd::signal() != 0 || jobEnd::stopRequested()) return;
  if (auto child = startChild(command, target, OpenedRedirections(), -1, -1))
    running_.push_back(std::move(*child));
}

void Interpreter::finishOneRunning() {
  int status = 0;
  pid_t pid = -1;
  while ((pid = ::waitpid(-1, &status, 0)) < 0 && errno == EINTR) {
  }
  if (pid < 0) {  // none left to wait for: nothing more can be learned of them
    for (Child& child : running_) completeChild(child, std::nullopt);
    running_.clear();
    return;
  }
  jobEnd::forgetChild(pid);
  const auto child = std::find_if(running_.begin(), running_.end(),
                                  [pid](const Child& running) { return running.pid == pid; });
  if (child == running_.end()) return;
  completeChild(*child, status);
  running_.erase(child);
}

void Interpreter::finishRunning() {
  while (!running_.empty()) finishOneRunning();
  interruptsIgnored_.reset();
}

void Interpreter::runInChild(const Command& command, const Target& target, int startErrorFd,
                             const std::vector<std::string>& extraEnvironment) {
  InterruptsIgnored::restoreDefaultsInChild();
  if (target.kind == Target::Kind::Program)
    execProgram(command, target.path, startErrorFd, extraEnvironment);
  runInThisProcess(command, target);
  ::_exit(0);
}

void Interpreter::execProgram(const Command& command, const std::string& path, int startErrorFd,
                              const std::vector<std::string>& extraEnvironment) {
  std::vector<std::string> argumentTexts;
  for (const Word& word : command.words) argumentTexts.push_back(word.text);
  std::vector<std::string> environmentTexts = environment_.entries();
  environmentTexts.insert(environmentTexts.end(), extraEnvironment.begin(), extraEnvironment.end());
  const auto argv = nullTerminated(argumentTexts);
  const auto envp = nullTerminated(environmentTexts);
  ::execve(path.c_str(), argv.data(), envp.data());
  const int error = errno;
  writeAll(startErrorFd, std::string_view(reinterpret_cast<const char*>(&error), sizeof error));
  ::_exit(127);
}

void Interpreter::runInThisProcess(const Command& command, const Target& target) {
  if (target.kind == Target::Kind::Builtin)
    (this->*target.builtin)(command);
  else
    runNestedBatch(target.path, command);
}

void Interpreter::runNestedBatch(const std::string& path, const Command& command) {
  if (nestingDepth_ >= maxNestingDepth) {
    writeErrorLine("Batch files nested too deeply");
    return;
  }
  std::optional<std::string> text;
  if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
    text = readAll(fd);
    ::close(fd);
  }
  if (!text) {
    writeErrorLine("Batch file missing");
    return;
  }

  // Like DOS's CALL: the calling batch goes on afterwards with its own
  // arguments; echo state and environment are shared.
  std::vector<std::string> arguments;
  for (const Word& word : command.words) arguments.push_back(word.text);
  std::vector<std::string> callerArguments = std::move(arguments_);
  ++nestingDepth_;
  runBatch(*text, std::move(arguments));
  --nestingDepth_;
  arguments_ = std::move(callerArguments);
}

void Interpreter::reportNotStarted(const Command& command, const std::string& cause) const {
  report_.notStarted(line_, command.words.front().text, cause);
}

std::string Interpreter::prompt() const { return currentDirectory() + '>'; }

}  // namespace dosbat
