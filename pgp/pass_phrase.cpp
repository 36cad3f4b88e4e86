#include "pass_phrase.h"

#include "failure.h"

#include <unistd.h>
#include <cstdlib>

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

std::optional<std::string> PassPhrases::given() const {
  if (invocation_.passPhrase) return invocation_.passPhrase;
  if (auto phrase = fromDescriptor()) return phrase;
  if (const char* phrase = std::getenv("PGPPASS")) return std::string(phrase);
  return std::nullopt;
}

PassPhraseChoice PassPhrases::forSecretKey() const {
  if (auto phrase = given()) return {phrase, false};
  if (!terminal_.available()) return {std::nullopt, false};
  if (invocation_.settings.showPass)
    return {terminal_.askPassPhrase("\nYou need a pass phrase to unlock your RSA secret key.\n"
                                    "Enter pass phrase: "),
            false};
  return {std::nullopt, true};
}

PassPhraseChoice PassPhrases::forConventional() const {
  if (auto phrase = given()) return {phrase, false};
  if (!terminal_.available())
    throw Failure(NoBatch,
                  "Conventional encryption needs a pass phrase (-z, PGPPASSFD or PGPPASS) "
                  "when nothing may be asked.");
  if (invocation_.settings.showPass) {
    const std::string first = terminal_.askPassPhrase(
        "\nYou need a pass phrase to encrypt the file.\n"
        "Enter pass phrase: ");
    const std::string second = terminal_.askPassPhrase("Enter same pass phrase again: ");
    if (first != second) throw Failure(EncrError, "Error:  Pass phrases were different.");
    return {first, false};
  }
  return {std::nullopt, true};
}

}  // namespace pgp
