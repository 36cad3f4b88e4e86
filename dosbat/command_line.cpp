#include "command_line.hpp"

#include "environment.hpp"

#include <cctype>

namespace dosbat {

std::string expandLine(std::string_view line, const Environment& environment,
                       const std::vector<std::string>& arguments) {
  std::string result;
  result.reserve(line.size());
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '%' || i + 1 == line.size()) {
      result += line[i];
      continue;
    }
    const char next = line[i + 1];
    if (next == '%') {
      result += '%';
      ++i;
    } else if (std::isdigit(static_cast<unsigned char>(next))) {
      const size_t index = static_cast<size_t>(next - '0');
      if (index < arguments.size()) result += arguments[index];
      ++i;
    } else {
      const size_t closing = line.find('%', i + 1);
      if (closing == std::string_view::npos) {
        result += '%';
        continue;
      }
      result += environment.get(line.substr(i + 1, closing - i - 1)).value_or("");
      i = closing;
    }
  }
  return result;
}

namespace {

// Walks one line character by character; see the header for the grammar.
class LineParser {
 public:
  std::optional<std::vector<Command>> parse(std::string_view line) {
    for (size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (inQuotes_) {
        if (c == '"')
          inQuotes_ = false;
        else
          word_ += c;
        appendEcho(c);
      } else if (c == '"') {
        inQuotes_ = true;
        wordStarted_ = true;
        appendEcho(c);
      } else if (c == '^' && i + 1 < line.size()) {
        addLiteral(line[++i]);
      } else if (c == ' ' || c == '\t') {
        finishWord();
        appendEcho(c);
      } else if (c == '>' || c == '<') {
        finishWord();
        if (pending_) return std::nullopt;
        if (c == '<') {
          pending_ = Redirection::Kind::Input;
        } else if (i + 1 < line.size() && line[i + 1] == '>') {
          pending_ = Redirection::Kind::Append;
          ++i;
        } else {
          pending_ = Redirection::Kind::Output;
        }
      } else if (c == '|') {
        if (!finishCommand()) return std::nullopt;
      } else {
        addLiteral(c);
      }
    }
    const bool piped = !commands_.empty();
    finishWord();
    if (pending_) return std::nullopt;
    if (current_.words.empty() && current_.redirections.empty() && !piped)
      return std::vector<Command>{};  // nothing but blanks
    if (!finishCommand()) return std::nullopt;
    return std::move(commands_);
  }

 private:
  void addLiteral(char c) {
    word_ += c;
    wordStarted_ = true;
    appendEcho(c);
  }

  // A redirection's operator and file name are not part of the echo text.
  void appendEcho(char c) {
    if (!pending_) current_.echoText += c;
  }

  void finishWord() {
    if (!wordStarted_) return;
    if (pending_) {
      current_.redirections.push_back({*pending_, std::move(word_)});
      pending_.reset();
    } else {
      current_.words.push_back({std::move(word_), current_.echoText.size()});
    }
    word_.clear();
    wordStarted_ = false;
  }

  bool finishCommand() {
    finishWord();
    if (pending_ || current_.words.empty()) return false;
    commands_.push_back(std::move(current_));
    current_ = Command{};
    return true;
  }

  std::vector<Command> commands_;
  Command current_;
  std::string word_;
  bool wordStarted_ = false;
  bool inQuotes_ = false;
  std::optional<Redirection::Kind> pending_;
};

}  // namespace

std::optional<std::vector<Command>> parseCommandLine(std::string_view line) {
  return LineParser().parse(line);
}

}  // namespace dosbat
