#include "jobreport.h"

#include "common/ascii.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <sstream>

namespace {

int Number(const std::string& text) {
  int value = -1;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

bool IsPgp(const std::string& program) {
  const std::string upper = common::asciiUppered(program);
  return upper == "PGP.EXE" || upper == "PGP";
}

// "0 Wrote 'x'." gives the words; a line that does not begin with a number
// is all words.
std::string ResultWords(const std::string& line) {
  const auto blank = line.find(' ');
  const std::string first = line.substr(0, blank);
  const bool numbered =
      !first.empty() &&
      std::all_of(first.begin(), first.end(), [](unsigned char c) { return std::isdigit(c); });
  if (!numbered) return line;
  return blank == std::string::npos ? std::string() : line.substr(blank + 1);
}

}  // namespace

std::vector<ProgramRun> ParseJobReport(const std::vector<std::string>& lines) {
  std::map<int, ProgramRun> runs;
  for (const std::string& text : lines) {
    std::istringstream words(text);
    std::string event, line;
    words >> event >> line;
    const int number = Number(line);
    if (number < 0) continue;
    std::string rest;
    std::getline(words >> std::ws, rest);
    ProgramRun& run = runs[number];
    run.line = number;
    if (event == "started") {
      run = ProgramRun();
      run.line = number;
      run.program = rest;
      run.started = true;
    } else if (event == "ended") {
      const auto blank = rest.find(' ');
      const std::string how = rest.substr(0, blank);
      run.program = blank == std::string::npos ? run.program : rest.substr(blank + 1);
      run.ended = true;
      if (how.rfind("exit=", 0) == 0) run.exitCode = Number(how.substr(5));
      if (how.rfind("signal=", 0) == 0) run.signal = Number(how.substr(7));
    } else if (event == "result") {
      run.stated = true;
      run.result = ResultWords(rest);
    } else if (event == "failed") {
      const auto colon = rest.rfind(": ");
      run.program = rest.substr(0, colon);
      run.notStarted = colon == std::string::npos ? "not started" : rest.substr(colon + 2);
    }
  }
  std::vector<ProgramRun> ordered;
  for (auto& [line, run] : runs) ordered.push_back(std::move(run));
  return ordered;
}

JobOutcome PgpJobOutcome(const std::vector<ProgramRun>& programs, bool completed) {
  // The runner has said so when it noticed.
  if (!completed)
    return {"The PGP window closed before the job was finished.", true, std::string()};
  const auto pgp = std::find_if(programs.begin(), programs.end(),
                                [](const ProgramRun& run) { return IsPgp(run.program); });
  if (pgp == programs.end()) return {"The PGP job has ended.", false, std::string()};
  if (!pgp->notStarted.empty()) {
    const std::string why = "PGP could not be started (" + pgp->program + ": " + pgp->notStarted +
                            "), so the job was not done.";
    return {why, true, why};
  }
  if (!pgp->ended) return {"The PGP job has ended.", false, std::string()};  // no word of its end
  if (pgp->signal != 0) {
    const std::string why = "PGP was stopped before it finished (signal " +
                            std::to_string(pgp->signal) + ")." +
                            (pgp->result.empty() ? "" : " " + pgp->result);
    return {why, true, why};
  }
  // Done only with the proof: exit code 0 and the result line that says
  // what was done. A program that ends with 0 but says nothing (cut short
  // before its last words, or not pgp at all) may have done nothing.
  const bool done = pgp->exitCode == 0 && pgp->stated;
  // A job done with a warning (a good signature by a key that is not valid)
  // says so first: the warning is what the user must not miss.
  if (done && pgp->result.find("WARNING:") != std::string::npos)
    return {"PGP finished with a warning: " + pgp->result, false, std::string()};
  if (done)
    return {"PGP finished: " + (pgp->result.empty() ? "the job is done." : pgp->result), false,
            std::string()};
  std::string words = pgp->result;
  if (pgp->exitCode == 0)
    words = "PGP ended without saying what it did, so the job may not be done.";
  else if (words.empty())
    words = "PGP ended with exit code " + std::to_string(pgp->exitCode) + ".";
  return {"PGP failed: " + words, true,
          words + "\n\nPGP's exit code: " + std::to_string(pgp->exitCode) + "."};
}
