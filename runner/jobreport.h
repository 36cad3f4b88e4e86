// What the command processor reported on the programs of one batch: which
// program of which batch line started, how it ended, the result it stated
// (pgp's result line: its exit code and the outcome in plain words), or why
// it could not be started (dosbat/README.md has the report's lines).
#pragma once

#include <string>
#include <vector>

struct ProgramRun {
  int line = 0;         // of the batch, counted from 1
  std::string program;  // as the batch names it ("PGP.EXE")
  bool started = false;
  bool ended = false;
  int exitCode = -1;       // when it ended by itself
  int signal = 0;          // when a signal ended it
  bool stated = false;     // it stated a result line
  std::string result;      // that line's words, without its exit code
  std::string notStarted;  // why it could not be started; empty when it was
};

// The programs in the order of their batch lines; a line whose program ran
// several times (a nested batch) keeps its last run.
std::vector<ProgramRun> ParseJobReport(const std::vector<std::string>& lines);

// How a job that ran one PGP command ended, for the user: the status line's
// text, and for a failure the message to show.
struct JobOutcome {
  std::string status;
  bool failed = false;
  std::string message;
};
// `completed`: the batch ran to its end; when it did not, the runner has
// already told the user, and there is no message.
JobOutcome PgpJobOutcome(const std::vector<ProgramRun>& programs, bool completed);
