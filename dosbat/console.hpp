// Low-level reading and writing on file descriptors. dosbat writes with
// write(2) rather than stdio so that its own output and that of the programs
// it starts, which share the descriptors, appear in the order they happen.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dosbat {

void writeAll(int fd, std::string_view text);
void writeOut(std::string_view text);           // standard output
void writeErrorLine(std::string_view message);  // message and line break on standard error

// The whole remaining content of fd; nullopt when reading fails.
std::optional<std::string> readAll(int fd);

// Waits for one key on fd: a single raw key press when fd is a terminal,
// otherwise one byte. Returns false at end of input (or when fd is unusable).
bool readKey(int fd);

// The full path of the current directory ("" when it cannot be had).
std::string currentDirectory();

struct TerminalSize {
  int rows = 25;
  int columns = 80;
};
// Size of the terminal behind fd, or DOS's 25 by 80 when it reports none.
TerminalSize terminalSize(int fd);

}  // namespace dosbat
