// Writing arguments into batch lines so that the command processor hands
// them to the program exactly as the user typed them.
//
// The batch language expands "%" first, then splits at blanks, groups with
// double quotes, and reads unquoted "|", "<" and ">" as pipes and
// redirections. A word holding a blank or one of " | < > & ^ % is therefore
// written inside double quotes, with "%" doubled and an embedded quote as
// "^"" (close the quotes, an escaped quote, open them again), so text from a
// key listing can never add a command, a pipe or a redirection.
#pragma once

#include <string>

// One argument, quoted when the batch language would read it differently.
// An empty text stays empty (it adds no argument).
std::string QuoteBatchArgument(const std::string& text);

// A text of blank-separated words (several user IDs, a user ID and a
// keyring), each word quoted as needed. Double quotes the user typed group
// words into one, as on a command line.
std::string QuoteBatchWords(const std::string& text);

// A value for a SET line, which takes the rest of its line literally after
// "%" expansion: only "%" needs doubling.
std::string EscapeBatchPercent(const std::string& text);
