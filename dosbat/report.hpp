// The report on a batch's programs, for whoever started dosbat: the file
// DOSBAT_REPORT names, to which each event is appended as one line, the
// line of the batch first (in a nested batch, the line of the outermost
// batch that called it):
//
//   started LINE NAME           the program NAME (as the batch wrote it) runs
//   ended LINE exit=N NAME      it ended with exit status N
//   ended LINE signal=N NAME    it was ended by signal N
//   result LINE TEXT            the line it stated through PGPRESULTFD
//   failed LINE NAME: CAUSE     it could not be started ("not found", ...)
//
// While reporting, each program gets a pipe of its own for its result, its
// write end named by PGPRESULTFD in the program's environment: a program
// that states its result writes one line there (pgp does; others may keep
// silent). Control characters of that line are reported as '?', and a line
// is cut at 4096 bytes.
#pragma once

#include <string>
#include <string_view>

namespace dosbat {

class Report {
 public:
  // `file`: an existing file, never created here; empty: nothing is reported.
  explicit Report(std::string file = {}) : file_(std::move(file)) {}

  bool enabled() const { return !file_.empty(); }
  void started(int line, std::string_view program) const;
  // `waitStatus` as waitpid gave it.
  void ended(int line, std::string_view program, int waitStatus) const;
  void result(int line, std::string_view text) const;
  void notStarted(int line, std::string_view program, std::string_view cause) const;

 private:
  void append(const std::string& line) const;
  std::string file_;
};

// The pipe through which one program states its result.
class ResultPipe {
 public:
  // Both ends are close-on-exec; valid() is false when none could be made.
  ResultPipe();
  ~ResultPipe();
  ResultPipe(const ResultPipe&) = delete;
  ResultPipe& operator=(const ResultPipe&) = delete;

  bool valid() const { return readEnd_ >= 0; }
  // In the child, before exec: the write end is passed on; the text for the
  // child's environment ("PGPRESULTFD=N").
  std::string inChild() const;
  // In dosbat once the child runs: only the child holds the write end.
  void closeWriteEnd();
  // After the program has ended: the first line it wrote, if any. Never
  // blocks, even when a program it left behind still holds the pipe.
  std::string take();

 private:
  int readEnd_ = -1;
  int writeEnd_ = -1;
};

}  // namespace dosbat
