// The files of one command's redirections, opened by dosbat before the
// command starts.
//
// "< file" reads the file and ">> file" appends to it in place. "> file"
// never shows a reader a half-written file: the output goes into a
// temporary file beside the target, readable by its owner only, which is
// renamed over the target when the command has ended, through the program's
// one checked file replacement (platform/dos: a replaced file keeps its
// permission bits, a symbolic link keeps pointing where it did). A
// command that could not be started, that was ended by a signal or that
// failed (a non-zero exit status) leaves the old file as it was. "NUL" is
// /dev/null; a target that is no plain file (a terminal, a pipe) is written
// directly.
#pragma once

#include "command_line.hpp"
#include "platform/dos/dos.h"

#include <memory>
#include <string>
#include <vector>

namespace dosbat {

class OpenedRedirections {
 public:
  OpenedRedirections() = default;
  ~OpenedRedirections();
  OpenedRedirections(const OpenedRedirections&) = delete;
  OpenedRedirections& operator=(const OpenedRedirections&) = delete;
  OpenedRedirections(OpenedRedirections&& other) noexcept;

  // Opens the files, the last of each direction winning. False, after DOS's
  // message, when one cannot be opened; nothing is changed then.
  bool open(const std::vector<Redirection>& redirections);

  // The descriptors to give the command; -1 where it keeps its own.
  int input() const { return input_; }
  int output() const { return output_; }

  // After the command: each "> file" takes its place when `completed`, or
  // is thrown away, leaving the old file.
  void finish(bool completed);

 private:
  void closeAll();

  std::vector<int> fds_;  // the descriptors opened here, but those of replacements
  std::vector<std::unique_ptr<dos::FileReplacement>> replacements_;
  int input_ = -1;
  int output_ = -1;
};

}  // namespace dosbat
