#include "gnupg/pass_phrase.h"

#include "base/failure.h"
#include "base/printable.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string_view>

namespace pgp {
namespace {

const SecretString* fromDescriptor() {
  static std::optional<SecretString> cached;
  static bool read = false;
  if (read) return cached ? &*cached : nullptr;
  read = true;
  const char* name = std::getenv("PGPPASSFD");
  if (!name || !*name) return nullptr;
  char* end = nullptr;
  const long fd = std::strtol(name, &end, 10);
  if (*end != '\0' || fd < 0)
    throw Failure(BadArgError, "PGPPASSFD does not name a file descriptor.");
  SecretString& line = cached.emplace();
  char c;
  while (::read(static_cast<int>(fd), &c, 1) == 1 && c != '\n') line.push_back(c);
  SecretString::wipe(&c, 1);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return &line;
}

// PGPPASS, taken out of the environment the first time it is asked for:
// its text is overwritten where it is kept, then the variable is unset.
const SecretString* fromEnvironment() {
  static const std::optional<SecretString> taken = []() -> std::optional<SecretString> {
    char* value = std::getenv("PGPPASS");
    if (!value) return std::nullopt;
    std::optional<SecretString> phrase(std::in_place, value);
    SecretString::wipe(value, std::strlen(value));
    ::unsetenv("PGPPASS");
    return phrase;
  }();
  return taken ? &*taken : nullptr;
}

}  // namespace

void PassPhrases::readDescriptorFirst() { fromDescriptor(); }

PassPhrases::PassPhrases(const Invocation& invocation, const Terminal& terminal)
    : invocation_(invocation), terminal_(terminal) {
  fromEnvironment();  // at once: no later copy of pgp's environment holds it
}

std::vector<const SecretString*> PassPhrases::given() const {
  std::vector<const SecretString*> phrases;
  if (typedOnly_) return phrases;
  if (invocation_.passPhrases)
    for (const SecretString& phrase : *invocation_.passPhrases) phrases.push_back(&phrase);
  else if (const SecretString* line = fromDescriptor())
    phrases.push_back(line);
  else if (const SecretString* variable = fromEnvironment())
    phrases.push_back(variable);
  return phrases;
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
  auto chosen = std::make_shared<std::optional<SecretString>>();
  return [this, kind, scripted = std::move(scripted),
          chosen](const GpgPrompt& prompt) -> std::optional<SecretString> {
    if (prompt.kind != "GET_HIDDEN") {
      const auto answer = scripted.find(prompt.keyword);
      if (answer == scripted.end()) return std::nullopt;
      return SecretString(answer->second);
    }
    const NewPassPhrase made = newKind(prompt, kind);
    const std::vector<const SecretString*> phrases = given();
    // A new pass phrase is the first given: it cannot be wrong.
    if (made != NewPassPhrase::None && !phrases.empty()) return phrases.front()->copy();
    if (round_ < phrases.size()) {
      givenLast_ = true;
      return phrases[round_]->copy();
    }
    if (made != NewPassPhrase::None && *chosen) return (*chosen)->copy();
    std::optional<SecretString> phrase = ask(prompt, made);
    if (made != NewPassPhrase::None && phrase) *chosen = phrase->copy();
    return phrase;
  };
}

std::optional<SecretString> PassPhrases::ask(const GpgPrompt& prompt, NewPassPhrase made) const {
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
  SecretString phrase = terminal_.askPassPhrase(intro + "Enter pass phrase: ");
  if (made != NewPassPhrase::None &&
      !(terminal_.askPassPhrase("Enter same pass phrase again: ") == phrase))
    throw made == NewPassPhrase::Key
        ? Failure(KeygenError, "Error:  Pass phrases were different; no key was made.")
        : Failure(EncrError, "Error:  Pass phrases were different.");
  return phrase;
}

const SecretString* PassPhrases::forPipe() const {
  const std::vector<const SecretString*> phrases = given();
  if (round_ >= phrases.size()) return nullptr;
  givenLast_ = true;
  return phrases[round_];
}

bool PassPhrases::mayTryAgain() const {
  if (givenLast_) {
    givenLast_ = false;
    if (++round_ < given().size()) return true;
    if (!terminal_.available()) return false;
    terminal_.tell("Error:  Bad pass phrase.");
    return true;
  }
  const bool again = typedLast_ && typed_ < 3;
  typedLast_ = false;
  if (again) terminal_.tell("Error:  Bad pass phrase.");
  return again;
}

namespace {

// Whether a key file of private-keys-v1.d holds a key protected by a pass
// phrase: its S-expression, in GnuPG's older form ("(21:protected-private-key")
// or its newer one ("Key: (protected-private-key"), names it so at its start.
bool isProtectedKeyFile(int directory, const char* name) {
  const int fd = ::openat(directory, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  char start[512];
  const ssize_t n = ::read(fd, start, sizeof start);
  ::close(fd);
  return n > 0 && std::string_view(start, static_cast<size_t>(n)).find("protected-private-key") !=
                      std::string_view::npos;
}

}  // namespace

namespace {

// gpg-agent's socket for the home, where GnuPG puts it without asking it:
// under /run/user/UID/gnupg for the default home when the system keeps
// such a directory (another home's is named there by a hash, which is left
// to gpg-connect-agent), else in the home itself. Empty when not known.
std::string agentSocket(const std::string& home) {
  const std::string uid = std::to_string(::getuid());
  for (const char* base : {"/run/gnupg", "/run", "/var/run/gnupg", "/var/run"}) {
    struct stat info {};
    if (::stat((std::string(base) + "/user/" + uid).c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
      continue;
    const char* user = std::getenv("HOME");
    if (!user || home != std::string(user) + "/.gnupg") return {};
    return std::string(base) + "/user/" + uid + "/gnupg/S.gpg-agent";
  }
  return home + "/S.gpg-agent";
}

// One line of the agent's answer (comments skipped), or nullopt when it
// does not come within a few seconds.
std::optional<std::string> agentLine(int fd, std::string& pending) {
  while (true) {
    const size_t end = pending.find('\n');
    if (end != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (line.empty() || line[0] == '#') continue;
      return line;
    }
    pollfd p{fd, POLLIN, 0};
    char buffer[1024];
    if (::poll(&p, 1, 5000) <= 0) return std::nullopt;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    pending.append(buffer, static_cast<size_t>(n));
  }
}

// A command to the agent and its answer: true when it ends with "OK"; the
// status lines on the way ("S ...") are collected.
bool transact(int fd, std::string& pending, const std::string& command,
              std::vector<std::string>& status) {
  const std::string line = command + "\n";
  if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
    return false;
  while (const std::optional<std::string> answer = agentLine(fd, pending)) {
    if (answer->rfind("S ", 0) == 0) {
      status.push_back(answer->substr(2));
      continue;
    }
    return answer->rfind("OK", 0) == 0;
  }
  return false;
}

enum class Told { Done, NoAgent, Failed };

// Has the agent at socket forget the keys of keygrips that it holds
// unlocked, as gpg-connect-agent would, without starting a program. The
// agent is asked first which it holds ("KEYINFO": its sixth field is "1"
// for a key in its cache): clearing one makes it start its pinentry to
// clear that one's cache too, some milliseconds each.
Told forgetOnSocket(const std::string& socket, const std::vector<std::string>& keygrips) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket.empty() || socket.size() >= sizeof address.sun_path) return Told::Failed;
  std::memcpy(address.sun_path, socket.c_str(), socket.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Told::Failed;
  Told told = Told::Failed;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    told = errno == ENOENT ? Told::NoAgent : Told::Failed;
  } else {
    std::string pending;
    const std::optional<std::string> greeting = agentLine(fd, pending);
    bool ok = greeting && greeting->rfind("OK", 0) == 0;
    for (const std::string& keygrip : keygrips) {
      std::vector<std::string> status;
      ok = ok && transact(fd, pending, "KEYINFO " + keygrip, status);
      if (!ok) break;
      // "KEYINFO <keygrip> <type> <serialno> <idstr> <cached> ..."
      bool cached = status.empty();  // an answer not understood: cleared all the same
      for (const std::string& line : status) {
        std::istringstream fields(line);
        std::string field;
        for (int i = 0; i < 6 && fields >> field; ++i) {
        }
        cached = cached || field != "-";
      }
      if (cached) ok = transact(fd, pending, "CLEAR_PASSPHRASE --mode=normal " + keygrip, status);
    }
    told = ok ? Told::Done : Told::Failed;
  }
  ::close(fd);
  return told;
}

}  // namespace

void forgetUnlockedKeys(const std::string& home, const std::string& homeOption) {
  const int directory =
      ::open((home + "/private-keys-v1.d").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return;
  DIR* entries = ::fdopendir(directory);
  if (!entries) {
    ::close(directory);
    return;
  }
  std::vector<std::string> keygrips;
  constexpr std::string_view suffix = ".key";
  constexpr size_t keygripLength = 40;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view name = entry->d_name;
    if (name.size() != keygripLength + suffix.size() || name.substr(keygripLength) != suffix ||
        name.substr(0, keygripLength).find_first_not_of("0123456789ABCDEF") != std::string::npos)
      continue;
    if (isProtectedKeyFile(directory, entry->d_name))
      keygrips.emplace_back(name.substr(0, keygripLength));
  }
  ::closedir(entries);
  if (keygrips.empty()) return;
  // An agent that is not running holds nothing; where its socket is not
  // known, or it could not be told, gpg-connect-agent finds it.
  if (forgetOnSocket(agentSocket(home), keygrips) != Told::Failed) return;
  std::vector<std::string> agent = {"gpg-connect-agent"};
  if (!homeOption.empty()) agent.insert(agent.end(), {"--homedir", homeOption});
  agent.push_back("--no-autostart");
  for (const std::string& keygrip : keygrips)
    agent.push_back("CLEAR_PASSPHRASE --mode=normal " + keygrip);
  agent.push_back("/bye");
  runGnupgHelper(agent);
}

}  // namespace pgp
