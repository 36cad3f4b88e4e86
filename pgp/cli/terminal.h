#pragma once
// Questions and pass phrases asked on the terminal pgp runs in (/dev/tty),
// as PGP 2.6 asked them in its DOS window. Under +batchmode, or with no
// terminal at all, nothing is asked: the caller gets Failure(NoBatch).

#include "base/secret_string.h"
#include "cli/command_line.h"

#include <string>

namespace pgp {

class Terminal {
 public:
  explicit Terminal(const Settings& settings) : settings_(settings) {}

  // A yes/no question; +force answers yes without asking. `what` names the
  // question in the batch-mode failure message.
  bool confirm(const std::string& question, bool defaultYes, const std::string& what) const;
  // A yes/no question that +force does not answer: one whose "yes" cannot
  // be undone and reaches beyond what the command line named (a secret key,
  // the other user IDs of a key, a revocation).
  bool confirmEvenIfForced(const std::string& question, bool defaultYes,
                           const std::string& what) const;
  // One line typed by the user (a user ID, a file name).
  std::string askLine(const std::string& prompt, const std::string& what) const;
  // A pass phrase, echoed only with +showpass.
  SecretString askPassPhrase(const std::string& prompt) const;
  // A line of the dialogue (a wrong pass phrase), shown where the questions are.
  void tell(const std::string& line) const;
  // True when questions can be asked at all.
  bool available() const;

 private:
  int open(const std::string& what) const;
  const Settings& settings_;
};

}  // namespace pgp
