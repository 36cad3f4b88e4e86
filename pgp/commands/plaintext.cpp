#include "commands/plaintext.h"
#include "base/printable.h"
#include "common/write_all.h"
#include "io/output_file.h"
#include "io/result_line.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace pgp {
namespace {

// The pager of +pager (else of the PAGER variable; "pgp" or none: the text
// is written as it is) shows text on the terminal: started as a program with
// its words as arguments, never through a shell. False when there is none
// or it cannot be started.
bool showThroughPager(const Context& context, const std::string& text) {
  std::string pager = context.settings.pager;
  if (pager.empty())
    if (const char* variable = std::getenv("PAGER")) pager = variable;
  std::vector<std::string> words;
  for (size_t at = 0; (at = pager.find_first_not_of(" \t", at)) != std::string::npos;) {
    const size_t end = pager.find_first_of(" \t", at);
    words.push_back(pager.substr(at, end - at));
    at = end;
  }
  if (words.empty() || words[0] == "pgp") return false;
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[0]);
  if (failed != 0) {
    ::close(pipeFds[1]);
    context.warn("The pager '" + printable(words[0]) + "' cannot be started; the text follows.");
    return false;
  }
  const auto oldPipeSignal = std::signal(SIGPIPE, SIG_IGN);  // the pager may quit early
  common::writeAll(pipeFds[1], text);
  ::close(pipeFds[1]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::signal(SIGPIPE, oldPipeSignal);
  return true;
}

// PGP 2.6's own pager: text on the terminal one screenful at a time, with
// its "More" prompt: a blank shows the next screenful, Enter the next line,
// Q ends. Without a terminal to read the keys from, all of it is written.
void showByScreenful(const std::string& text) {
  const auto write = [](const std::string& part) {
    std::fwrite(part.data(), 1, part.size(), stdout);
    std::fflush(stdout);
  };
  winsize size{};
  const int rows =
      ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 2 ? size.ws_row : 24;
  const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  termios saved{};
  if (tty < 0 || ::tcgetattr(tty, &saved) != 0) {
    if (tty >= 0) ::close(tty);
    return write(text);
  }
  size_t at = 0;
  for (int lines = rows - 1; at < text.size();) {
    for (; lines > 0 && at < text.size(); --lines) {
      const size_t end = text.find('\n', at);
      const size_t next = end == std::string::npos ? text.size() : end + 1;
      write(text.substr(at, next - at));
      at = next;
    }
    if (at >= text.size()) break;
    const std::string prompt = "More -- " + std::to_string(at * 100 / text.size()) +
                               "% -- Hit space for next screen, Enter for new line, Q to quit --";
    write(prompt);
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(tty, TCSADRAIN, &raw);
    char key = 'q';
    while (::read(tty, &key, 1) < 0 && errno == EINTR) {
    }
    ::tcsetattr(tty, TCSADRAIN, &saved);
    write("\r" + std::string(prompt.size(), ' ') + "\r");
    if (key == 'q' || key == 'Q') break;
    lines = key == '\n' || key == '\r' ? 1 : rows - 1;
  }
  ::close(tty);
}

}  // namespace

bool deliverPlaintext(const Context& context, OutputFile* output, std::string screenText,
                      const std::string& storedName, const std::string& input,
                      const std::function<void(const std::string&)>& beforeCommit) {
  const Invocation& inv = context.invocation;
  if (inv.eyesOnly || storedName == "_CONSOLE") {
    // For your eyes only: shown on the screen, never left in a file.
    if (output) screenText = output->takeAndDiscard();
    context.say(
        "\nThis message is marked \"For your eyes only\".  Displaying it; no file is written.");
    // On a terminal the text cannot drive it; redirected, it is written as it is.
    // Only text you asked to see (-m) may go to a pager: a message its sender
    // marked for your eyes only never leaves pgp.
    if (::isatty(STDOUT_FILENO)) {
      screenText = printableLines(screenText);
      if (!(inv.eyesOnly && storedName != "_CONSOLE" && showThroughPager(context, screenText)))
        showByScreenful(screenText);
      resultLine::note("The text was shown in the window only; no file was written.");
      return false;
    }
    std::fwrite(screenText.data(), 1, screenText.size(), stdout);
    std::fflush(stdout);
    resultLine::note("The text was shown in the window only; no file was written.");
    return false;
  }
  // A PKZIP archive under a name pgp chose is named as such, as PGP 2.6 named it.
  char start[4];
  if (!inv.preserveName && !inv.output && inv.arguments.size() < 2 &&
      !hasExtension(output->target()) && ::pread(output->fd(), start, 4, 0) == 4 &&
      std::memcmp(start, "PK\x03\x04", 4) == 0)
    output->retarget(output->target() + ".zip", {input}, context.terminal);
  if (inv.preserveName && !inv.output) {
    const std::string name = sanitizedFileName(storedName);
    const std::string& target = output->target();
    output->retarget(name.empty() ? target : directoryOf(target) + name, {input}, context.terminal);
  }
  if (beforeCommit) beforeCommit(output->target());
  output->commit();
  context.say("Plaintext filename: " + fullPath(output->target()));
  resultLine::note("Wrote '" + fullPath(output->target()) + "'.");
  return true;
}

}  // namespace pgp
