// The commands dosbat carries out itself.
#include "console.hpp"
#include "interpreter.hpp"
#include "job_end.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <array>
#include <cerrno>

namespace dosbat {

namespace {

std::string_view trimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// DOS wildcards: '*' any run of characters, '?' any one; "*.*" is every
// file, with or without a dot in its name.
bool matchesWildcard(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*") pattern = "*";
  size_t p = 0;
  size_t n = 0;
  size_t starPattern = std::string_view::npos;
  size_t starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starPattern = p++;
      starName = n;
    } else if (starPattern != std::string_view::npos) {
      p = starPattern + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// DEL removes files, never directories.
bool isDeletable(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

struct DeleteOutcome {
  int deleted = 0;
  int refused = 0;
};

void deleteOne(const std::string& path, DeleteOutcome& outcome) {
  if (::unlink(path.c_str()) == 0)
    ++outcome.deleted;
  else
    ++outcome.refused;
}

// Deletes what one DEL argument names: a file, or with wildcards in its last
// part the matching files of that directory (names beginning with '.' only
// when the pattern does too, as they are hidden here).
void deleteMatching(const std::string& pattern, DeleteOutcome& outcome) {
  const size_t slash = pattern.rfind('/');
  const std::string directory =
      slash == std::string::npos ? std::string() : pattern.substr(0, slash + 1);
  const std::string namePattern = slash == std::string::npos ? pattern : pattern.substr(slash + 1);

  if (namePattern.find_first_of("*?") == std::string::npos) {
    if (isDeletable(pattern)) deleteOne(pattern, outcome);
    return;
  }

  DIR* listing = ::opendir(directory.empty() ? "." : directory.c_str());
  if (!listing) return;
  std::vector<std::string> matches;  // collected first: never unlink while reading the directory
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name.starts_with('.') && !namePattern.starts_with('.')) continue;
    if (matchesWildcard(namePattern, name) && isDeletable(directory + std::string(name)))
      matches.push_back(directory + std::string(name));
  }
  ::closedir(listing);
  for (const std::string& match : matches) deleteOne(match, outcome);
}

// Copies its input to its output, page by page on a terminal: after a screen
// less one line it shows "-- More --" and waits for a key.
class Pager {
 public:
  Pager(int keyboardFd, TerminalSize size, bool paging)
      : keyboardFd_(keyboardFd), size_(size), paging_(paging) {}

  void put(char c) {
    if (paging_ && c != '\n' && column_ == size_.columns)
      startRow();  // the terminal wraps before this character
    pending_ += c;
    if (!paging_) return;
    if (c == '\n')
      startRow();
    else if (c == '\r')
      column_ = 0;
    else
      ++column_;
  }

  void flush() {
    writeOut(pending_);
    pending_.clear();
  }

 private:
  void startRow() {
    column_ = 0;
    if (++rows_ < size_.rows - 1) return;
    flush();
    writeOut("-- More --");
    paging_ = readKey(keyboardFd_);  // without keys left, the rest goes straight through
    writeOut("\r          \r");
    rows_ = 0;
  }

  int keyboardFd_;
  TerminalSize size_;
  bool paging_;
  int rows_ = 0;
  int column_ = 0;
  std::string pending_;
};

}  // namespace

Interpreter::Builtin Interpreter::findBuiltin(std::string_view name) {
  struct Entry {
    std::string_view name;
    Builtin builtin;
  };
  static constexpr std::array<Entry, 10> builtins{{
      {"ECHO", &Interpreter::echo},
      {"ECHO.", &Interpreter::echo},
      {"PAUSE", &Interpreter::pause},
      {"DEL", &Interpreter::deleteFiles},
      {"ERASE", &Interpreter::deleteFiles},
      {"CD", &Interpreter::changeDirectory},
      {"CHDIR", &Interpreter::changeDirectory},
      {"CLS", &Interpreter::clearScreen},
      {"EXIT", &Interpreter::exitBatch},
      {"MORE", &Interpreter::more},
  }};
  for (const Entry& entry : builtins) {
    if (equalsIgnoringCase(entry.name, name)) return entry.builtin;
  }
  return nullptr;
}

void Interpreter::setVariable(std::string_view assignment) {
  if (trimBlanks(assignment).empty()) {
    for (const std::string& entry : environment_.entries()) writeOut(entry + '\n');
    return;
  }
  const size_t equals = assignment.find('=');
  const std::string_view name = trimBlanks(assignment.substr(0, equals));
  if (equals == std::string_view::npos || name.empty()) {
    writeErrorLine("Syntax error");
    return;
  }
  // The value is the rest of the line exactly, trailing blanks included.
  const std::string_view value = assignment.substr(equals + 1);
  if (value.empty())
    environment_.remove(name);
  else if (equalsIgnoringCase(name, "PATH"))
    environment_.set(name, dosPathToNative(value));
  else
    environment_.set(name, std::string(value));
}

void Interpreter::echo(const Command& command) {
  const Word& keyword = command.words.front();
  if (equalsIgnoringCase(keyword.text, "ECHO.")) {
    writeOut("\n");
    return;
  }
  std::string_view text = std::string_view(command.echoText).substr(keyword.echoTextEnd);
  if (!text.empty()) text.remove_prefix(1);  // the blank that ends the word ECHO
  const std::string_view request = trimBlanks(text);
  if (request.empty())
    writeOut(echoOn_ ? "ECHO is on\n" : "ECHO is off\n");
  else if (equalsIgnoringCase(request, "OFF"))
    echoOn_ = false;
  else if (equalsIgnoringCase(request, "ON"))
    echoOn_ = true;
  else
    writeOut(std::string(text) + '\n');
}

void Interpreter::pause(const Command&) {
  writeOut("Press any key to continue . . .");
  readKey(STDIN_FILENO);  // end of input continues as a key would
  writeOut("\n");
}

void Interpreter::deleteFiles(const Command& command) {
  if (command.words.size() < 2) {
    writeErrorLine("Required parameter missing");
    return;
  }
  DeleteOutcome outcome;
  for (size_t i = 1; i < command.words.size(); ++i) deleteMatching(command.words[i].text, outcome);
  if (outcome.refused > 0)
    writeErrorLine("Access denied");
  else if (outcome.deleted == 0)
    writeErrorLine("File not found");
}

void Interpreter::changeDirectory(const Command& command) {
  if (command.words.size() == 1) {
    writeOut(currentDirectory() + '\n');
  } else if (command.words.size() > 2) {
    writeErrorLine("Too many parameters");
  } else if (::chdir(command.words[1].text.c_str()) != 0) {
    writeErrorLine("Invalid directory");
  }
}

void Interpreter::clearScreen(const Command&) {
  if (::isatty(STDOUT_FILENO)) writeOut("\x1b[H\x1b[2J");
}

void Interpreter::exitBatch(const Command&) { exitRequested_ = true; }

void Interpreter::more(const Command&) {
  Pager pager(keyboardFd_, terminalSize(STDOUT_FILENO), ::isatty(STDOUT_FILENO) == 1);
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR && jobEnd::signal() == 0) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) pager.put(buffer[i]);
    pager.flush();
  }
}

}  // namespace dosbat
