// Writing arguments into batch lines so that the command processor hands
// them to the program exactly as the user typed them.
//
// The batch language expands "%" first, then splits at blanks, groups with
// double quotes, and reads unquoted "|", "<" and ">" as pipes and
// redirections. A word holding a blank or one of " | < > & ^ % is therefore
// written inside double quotes, with "%" doubled and an embedded quote as
// "^"" (close the quotes, an escaped quote, open them again), so text from a
// key listing can never add a command, a pipe or a redirection.
//
// What cannot be carried at all, and is refused before anything is written:
// - in any argument a NUL byte (a program's arguments end at the first one)
//   and a line break (CR or LF: it would end the batch line);
// - in a text of words (the user-ID argument), a double quote that does not
//   group whole words. There a double quote means what it means on a command
//   line: one at the start of a word opens a group of words, which must be
//   closed by a double quote at the end of a word ("Bob Smith" alice). Any
//   other double quote (Bob"s, "a"b, a"b c", or one never closed) would be
//   dropped or would group something else than the user saw, so it cannot be
//   passed on as typed.
#pragma once

#include <optional>
#include <string>

// One argument, quoted when the batch language would read it differently.
// An empty text stays empty (it adds no argument).
std::string QuoteBatchArgument(const std::string& text);

// A text of blank-separated words (several user IDs, a user ID and a
// keyring), each word quoted as needed. Double quotes the user typed group
// words into one, as on a command line.
std::string QuoteBatchWords(const std::string& text);

// A name as one word of a text of words: in double quotes when it holds a
// blank or a tab. A name holding a double quote cannot be written so (the
// quotes group words) and gives nothing.
std::optional<std::string> OneWordOf(const std::string& name);

// A file name as a program's argument: a relative one beginning with "-"
// or "+" would reach the program as an option or a setting ("-oevil",
// "+batchmode"), so "./" goes in front of it.
std::string AsFileArgument(const std::string& name);

// A value for a SET line, which takes the rest of its line literally after
// "%" expansion: only "%" needs doubling.
std::string EscapeBatchPercent(const std::string& text);

// Why `text` cannot reach the program as typed through QuoteBatchArgument
// (or a SET line), or empty when it can.
std::string WhyArgumentNotCarried(const std::string& text);
// The same for a text of words given to QuoteBatchWords.
std::string WhyWordsNotCarried(const std::string& text);
