#include "interpreter.hpp"

#include "console.hpp"
#include "program_search.hpp"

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

int openRedirection(const Redirection& redirection) {
  // DOS's NUL device, as in "PAUSE > NUL".
  const char* file =
      equalsIgnoringCase(redirection.file, "NUL") ? "/dev/null" : redirection.file.c_str();
  switch (redirection.kind) {
    case Redirection::Kind::Input: return ::open(file, O_RDONLY | O_CLOEXEC);
    case Redirection::Kind::Output:
      return ::open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    case Redirection::Kind::Append:
      return ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  }
  return -1;
}

// Points standard input or output at the redirections' files, the last one
// of each direction winning. False, after DOS's message, when one cannot be
// opened; the command then does not run.
bool applyRedirections(const std::vector<Redirection>& redirections) {
  for (const Redirection& redirection : redirections) {
    const int fd = openRedirection(redirection);
    if (fd < 0) {
      writeErrorLine(redirection.kind == Redirection::Kind::Input ? "File not found"
                                                                  : "File creation error");
      return false;
    }
    const int target = redirection.kind == Redirection::Kind::Input ? STDIN_FILENO : STDOUT_FILENO;
    ::dup2(fd, target);
    ::close(fd);
  }
  return true;
}

// Redirections of a command that runs inside dosbat itself: standard input
// and output are put back when the command is done.
class ScopedRedirections {
 public:
  ScopedRedirections()
      : savedInput_(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3)),
        savedOutput_(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3)) {}
  ~ScopedRedirections() {
    restore(savedInput_, STDIN_FILENO);
    restore(savedOutput_, STDOUT_FILENO);
  }
  ScopedRedirections(const ScopedRedirections&) = delete;
  ScopedRedirections& operator=(const ScopedRedirections&) = delete;

 private:
  static void restore(int saved, int target) {
    if (saved < 0) return;
    ::dup2(saved, target);
    ::close(saved);
  }

  int savedInput_;
  int savedOutput_;
};

void waitForChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

std::vector<char*> nullTerminated(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

Interpreter::Interpreter(Environment environment)
    : environment_(std::move(environment)),
      keyboardFd_(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3)) {}

void Interpreter::runBatch(std::string_view text, std::vector<std::string> arguments) {
  arguments_ = std::move(arguments);
  while (!text.empty() && !exitRequested_) {
    size_t end = text.find('\n');
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    runLine(line);
    text.remove_prefix(std::min(end + 1, text.size()));
  }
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
    setVariable(text.substr(keywordEnd));
    return;
  }

  const auto commands = parseCommandLine(text);
  if (!commands) {
    writeErrorLine(badCommand);
    return;
  }
  if (!commands->empty()) runCommands(*commands);
}

std::optional<Interpreter::Target> Interpreter::resolve(const Command& command) const {
  const std::string& name = command.words.front().text;
  if (const Builtin builtin = findBuiltin(name)) return Target{Target::Kind::Builtin, builtin, {}};
  auto path = findProgram(name, environment_);
  if (!path) return std::nullopt;
  const auto kind = isBatchFileName(*path) ? Target::Kind::Batch : Target::Kind::Program;
  return Target{kind, nullptr, std::move(*path)};
}

void Interpreter::runCommands(const std::vector<Command>& commands) {
  std::vector<Target> targets;
  for (const Command& command : commands) {
    auto target = resolve(command);
    if (!target) {
      writeErrorLine(badCommand);
      return;
    }
    targets.push_back(std::move(*target));
  }

  // A lone built-in or batch runs here, so that what it changes (echo,
  // environment, directory) stays for the following lines.
  if (commands.size() == 1 && targets.front().kind != Target::Kind::Program) {
    ScopedRedirections restoreAfterwards;
    if (applyRedirections(commands.front().redirections))
      runInThisProcess(commands.front(), targets.front());
    return;
  }
  runPipeline(commands, targets);
}

void Interpreter::runPipeline(const std::vector<Command>& commands,
                              const std::vector<Target>& targets) {
  InterruptsIgnored whileChildrenRun;
  std::vector<pid_t> children;
  int input = -1;  // read end of the pipe from the previous command
  for (size_t i = 0; i < commands.size(); ++i) {
    const bool last = i + 1 == commands.size();
    int pipeEnds[2] = {-1, -1};
    if (!last && ::pipe2(pipeEnds, O_CLOEXEC) != 0) {
      writeErrorLine("Cannot create a pipe: " + std::string(std::strerror(errno)));
      break;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (input >= 0) ::dup2(input, STDIN_FILENO);
      if (!last) ::dup2(pipeEnds[1], STDOUT_FILENO);
      runInChild(commands[i], targets[i]);
    }
    if (pid < 0)
      writeErrorLine("Cannot start " + commands[i].words.front().text + ": " +
                     std::strerror(errno));
    else
      children.push_back(pid);
    if (input >= 0) ::close(input);
    if (!last) ::close(pipeEnds[1]);
    input = pipeEnds[0];
    if (pid < 0) break;
  }
  if (input >= 0) ::close(input);
  for (const pid_t child : children) waitForChild(child);
}

void Interpreter::runInChild(const Command& command, const Target& target) {
  InterruptsIgnored::restoreDefaultsInChild();
  if (!applyRedirections(command.redirections)) ::_exit(1);
  if (target.kind == Target::Kind::Program) execProgram(command, target.path);
  runInThisProcess(command, target);
  ::_exit(0);
}

void Interpreter::execProgram(const Command& command, const std::string& path) {
  std::vector<std::string> argumentTexts;
  for (const Word& word : command.words) argumentTexts.push_back(word.text);
  std::vector<std::string> environmentTexts = environment_.entries();
  const auto argv = nullTerminated(argumentTexts);
  const auto envp = nullTerminated(environmentTexts);
  ::execve(path.c_str(), argv.data(), envp.data());
  // Found but not runnable (no interpreter line, wrong format): to the
  // user it is no program either.
  writeErrorLine(badCommand);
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

std::string Interpreter::prompt() const { return currentDirectory() + '>'; }

}  // namespace dosbat
