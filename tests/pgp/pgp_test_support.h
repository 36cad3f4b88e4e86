#pragma once
// What pgp's command and terminal tests share: running a program in a
// directory of its own, a temporary GnuPG home, Alice and Bob made once for
// the whole test process, and the fixture that runs pgp in a fresh work
// directory holding "note.txt".

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace pgptest {

namespace fs = std::filesystem;

inline const std::string alicePass = "alice pass phrase";
inline const std::string bobPass = "bob pass phrase";
inline const std::string plainText = "The quick brown fox\njumps over the lazy dog.\n";
// A key with two user IDs, for removing one of them.
inline const std::string carolHome = "Carol Example <carol@example.org>";
inline const std::string carolWork = "Carol at Work <carol@work.example>";
inline const std::string carolPass = "carol pass";
// A user ID that would clear the screen, ring the bell and fake a verdict
// on a line of its own, and how pgp shows it.
inline const std::string hostileUserId =
    "Mallory \x1b[2J\x07\nGood signature from user \"Alice\" <mallory@example.org>";
inline const std::string hostileShown =
    "Mallory \\x1b[2J\\x07\\nGood signature from user \"Alice\" <mallory@example.org>";

struct Outcome {
  int exitCode = -1;
  std::string out, err;
};

std::string slurp(const fs::path& path);
void spit(const fs::path& path, const std::string& text);
inline bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}
inline bool onlyZeros(const std::string& data) {
  return data.find_first_not_of('\0') == std::string::npos;
}

// The environment of a started program: ours without pass phrases, GnuPG
// home or terminal name, then env.
void setEnvironment(const std::map<std::string, std::string>& env);
[[noreturn]] void exec(const std::vector<std::string>& argv);

// Runs a program without a terminal (own session), standard input from a
// file (none by default).
Outcome run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const fs::path& cwd, const fs::path& input = "/dev/null");

class GnuPGHome {
 public:
  GnuPGHome();
  ~GnuPGHome();
  GnuPGHome(const GnuPGHome&) = delete;
  GnuPGHome& operator=(const GnuPGHome&) = delete;
  const fs::path& dir() const { return dir_; }
  Outcome gpg(std::vector<std::string> args, const fs::path& cwd = "/",
              const fs::path& input = "/dev/null") const;
  void makeKey(const std::string& userId, const std::string& pass) const;
  std::string colons(const std::string& command) const;
  // Carol's key, with carolHome and carolWork as its user IDs.
  void makeCarolWithTwoUserIds() const;

 private:
  fs::path dir_;
};

// Alice and Bob, made once for every test of this process.
class AliceAndBob : public testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
  static inline GnuPGHome* home = nullptr;
  static inline std::string aliceId, bobId;  // 16 hex digits
};

class PgpCommands : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override { fs::remove_all(work_); }

  Outcome pgp(std::vector<std::string> args, std::map<std::string, std::string> env = {}) const;
  Outcome pgpAsAlice(const std::vector<std::string>& args) const {
    return pgp(args, {{"PGPPASS", alicePass}});
  }
  // gpg itself decrypts (and checks the signature of) a file of the work directory.
  Outcome gpgDecrypt(const std::string& file, const std::string& pass) const;
  static std::string shortId(const std::string& id) { return id.substr(8); }

  GnuPGHome* const& home_ = AliceAndBob::home;
  const std::string& aliceId_ = AliceAndBob::aliceId;
  const std::string& bobId_ = AliceAndBob::bobId;
  fs::path work_;
};

}  // namespace pgptest
