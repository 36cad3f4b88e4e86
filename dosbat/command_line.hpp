// How dosbat reads one batch line: first %-expansion on the raw text, then
// the split into words, redirections and the commands of a pipe.
//
// Outside double quotes blanks and tabs separate words, '"' toggles quoting
// (and is dropped), "^c" is a literal c, unquoted '>', '>>' and '<' redirect
// to or from the next word and unquoted '|' pipes into the next command.
// Inside quotes everything but '"' is literal. '&' is an ordinary character:
// DOS 6 has no command separator.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dosbat {

class Environment;

// "%%" gives "%", "%0".."%9" the batch arguments (missing ones empty),
// "%NAME%" the variable (unknown ones empty); a '%' without a closing one
// stays as it is.
std::string expandLine(std::string_view line, const Environment& environment,
                       const std::vector<std::string>& arguments);

struct Redirection {
  enum class Kind { Input, Output, Append };
  Kind kind;
  std::string file;
};

struct Word {
  std::string text;
  size_t echoTextEnd;  // where the word ends in Command::echoText
};

struct Command {
  std::vector<Word> words;
  std::vector<Redirection> redirections;
  // The command's text as ECHO prints it: quotes kept, "^c" resolved,
  // redirections cut out.
  std::string echoText;
};

// The commands of the pipe, left to right; empty for a line without words.
// nullopt for a line that cannot be read: a redirection without a file name,
// or a pipe with a side missing.
std::optional<std::vector<Command>> parseCommandLine(std::string_view line);

}  // namespace dosbat
