#include "pass_phrase.h"

#include "failure.h"
#include "printable.h"

#include <unistd.h>
#include <cstdlib>
#include <memory>

namespace pgp {
namespace {

std::optional<std::string> fromDescriptor() {
  static std::optional<std::string> cached;
  static bool read = false;
  if (read) return cached;
  read = true;
  const char* name = std::getenv("PGPPASSFD");
  if (!name || !*name) return cached;
  char* end = nullptr;
  const long fd = std::strtol(name, &end, 10);
  if (*end != '\0' || fd < 0)
    throw Failure(BadArgError, "PGPPASSFD does not name a file descriptor.");
  std::string line;
  char c;
  while (::read(static_cast<int>(fd), &c, 1) == 1 && c != '\n') line += c;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  cached = line;
  return cached;
}

}  // namespace

void PassPhrases::readDescriptorFirst() { fromDescriptor(); }

std::optional<std::string> PassPhrases::given() const {
  if (invocation_.passPhrase) return invocation_.passPhrase;
  if (auto phrase = fromDescriptor()) return phrase;
  if (const char* phrase = std::getenv("PGPPASS")) return std::string(phrase);
  return std::nullopt;
}

namespace {

// Whether gpg asks for a new pass phrase of the kind the command makes.
NewPassPhrase newKind(const GpgPrompt& prompt, NewPassPhrase kind) {
  if (prompt.conventional) return kind == NewPassPhrase::Conventional ? kind : NewPassPhrase::None;
  return kind == NewPassPhrase::Key ? kind : NewPassPhrase::None;
}

}  // namespace

GpgAnswer PassPhrases::answers(NewPassPhrase kind,
                               std::map<std::string, std::string> scripted) const {
  // gpg asks for a new key's pass phrase once for each of its subkeys: the
  // user types it once.
  auto chosen = std::make_shared<std::optional<std::string>>();
  return [this, kind, scripted = std::move(scripted), chosen](const GpgPrompt& prompt) {
    if (prompt.kind != "GET_HIDDEN") {
      const auto answer = scripted.find(prompt.keyword);
      return answer == scripted.end() ? std::nullopt : std::optional<std::string>(answer->second);
    }
    if (auto phrase = given()) return phrase;
    const NewPassPhrase made = newKind(prompt, kind);
    if (made != NewPassPhrase::None && *chosen) return *chosen;
    std::optional<std::string> phrase = ask(prompt, made);
    if (made != NewPassPhrase::None) *chosen = phrase;
    return phrase;
  };
}

std::optional<std::string> PassPhrases::ask(const GpgPrompt& prompt, NewPassPhrase made) const {
  if (!terminal_.available()) return std::nullopt;
  std::string intro;
  if (made == NewPassPhrase::Conventional) {
    intro = "\nYou need a pass phrase to encrypt the file.\n";
  } else if (made == NewPassPhrase::Key) {
    intro =
        "\nYou need a pass phrase to protect your new secret key.  It may be a whole\n"
        "sentence, with blanks, punctuation and any other printable characters.\n";
  } else if (prompt.conventional) {
    intro = "\nThis file is encrypted with a pass phrase.\n";
  } else {
    const std::string keyId =
        prompt.keyIdHint.substr(prompt.keyIdHint.size() > 8 ? prompt.keyIdHint.size() - 8 : 0);
    intro = "\nYou need the pass phrase of your secret key for user ID\n\"" +
            printable(prompt.userIdHint) + "\" (key ID " + keyId + ").\n";
  }
  typedLast_ = true;
  ++typed_;
  std::string phrase = terminal_.askPassPhrase(intro + "Enter pass phrase: ");
  if (made != NewPassPhrase::None &&
      terminal_.askPassPhrase("Enter same pass phrase again: ") != phrase)
    throw made == NewPassPhrase::Key
        ? Failure(KeygenError, "Error:  Pass phrases were different; no key was made.")
        : Failure(EncrError, "Error:  Pass phrases were different.");
  return phrase;
}

bool PassPhrases::mayTryAgain() const {
  const bool again = typedLast_ && typed_ < 3;
  typedLast_ = false;
  if (again) terminal_.tell("Error:  Bad pass phrase.");
  return again;
}

}  // namespace pgp
