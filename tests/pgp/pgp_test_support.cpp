#include "pgp_test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>
#include <sstream>

namespace pgptest {
namespace {

// Fields of the first "pub" record of a colon listing for a user ID.
std::string keyIdOf(const GnuPGHome& home, const std::string& who) {
  const std::string listing = home.gpg({"--with-colons", "--list-keys", who}).out;
  const size_t pub = listing.find("pub:");
  std::stringstream fields(listing.substr(pub, listing.find('\n', pub) - pub));
  std::string field;
  for (int i = 0; i < 5; ++i) std::getline(fields, field, ':');
  return field;  // 16 hex digits
}

[[maybe_unused]] testing::Environment* const keys =
    testing::AddGlobalTestEnvironment(new AliceAndBob);

}  // namespace

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void spit(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

void setEnvironment(const std::map<std::string, std::string>& env) {
  unsetenv("PGPPASS");
  unsetenv("PGPPASSFD");
  unsetenv("GNUPGHOME");
  unsetenv("GPG_TTY");
  for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
}

void exec(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

Outcome run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const fs::path& cwd, const fs::path& input) {
  std::string outFile = (fs::temp_directory_path() / "pgp-test-out-XXXXXX").string();
  std::string errFile = (fs::temp_directory_path() / "pgp-test-err-XXXXXX").string();
  const int outFd = mkstemp(outFile.data()), errFd = mkstemp(errFile.data());
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int in = open(input.c_str(), O_RDONLY);
    dup2(in, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    setEnvironment(env);
    exec(argv);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(outFd);
  close(errFd);
  Outcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(outFile), slurp(errFile)};
  fs::remove(outFile);
  fs::remove(errFile);
  return outcome;
}

GnuPGHome::GnuPGHome(const std::string& pattern, bool cachingAgent) {
  std::string name = pattern;
  dir_ = mkdtemp(name.data());
  // No pass phrase caching: every command must get its pass phrase itself.
  spit(dir_ / "gpg-agent.conf", cachingAgent ? "allow-loopback-pinentry\n"
                                             : "default-cache-ttl 0\nmax-cache-ttl 0\n"
                                               "allow-loopback-pinentry\n");
}

GnuPGHome::~GnuPGHome() {
  run({"gpgconf", "--homedir", dir_.string(), "--kill", "all"}, {}, "/");
  fs::remove_all(dir_);
}

Outcome GnuPGHome::gpg(std::vector<std::string> args, const fs::path& cwd,
                       const fs::path& input) const {
  args.insert(args.begin(), {"gpg", "--homedir", dir_.string(), "--batch", "--status-fd", "1"});
  return run(args, {}, cwd, input);
}

void GnuPGHome::makeKey(const std::string& userId, const std::string& pass) const {
  const Outcome made = gpg({"--pinentry-mode", "loopback", "--passphrase", pass, "--quick-gen-key",
                            userId, "future-default", "default", "never"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
}

std::string GnuPGHome::colons(const std::string& command) const {
  return gpg({"--with-colons", command}).out;
}

void GnuPGHome::makeCarolWithTwoUserIds() const {
  makeKey(carolHome, carolPass);
  const Outcome added = gpg({"--pinentry-mode", "loopback", "--passphrase", carolPass,
                             "--quick-add-uid", carolHome, carolWork});
  ASSERT_EQ(added.exitCode, 0) << added.err;
}

void AliceAndBob::SetUp() {
  home = new GnuPGHome;
  home->makeKey("Alice Example <alice@example.org>", alicePass);
  home->makeKey("Bob Example <bob@example.org>", bobPass);
  aliceId = keyIdOf(*home, "alice@example.org");
  bobId = keyIdOf(*home, "bob@example.org");
}

void AliceAndBob::TearDown() {
  delete home;
  home = nullptr;
}

void PgpCommands::SetUp() {
  // Where users live: a folder name with a blank and a non-ASCII letter.
  char pattern[] = "/tmp/pgp w\xc3\xb6rk-XXXXXX";
  work_ = mkdtemp(pattern);
  spit(work_ / "note.txt", plainText);
  spit(work_ / "tavring1.txt", plainText);  // the clipboard's scratch file
}

Outcome PgpCommands::pgp(std::vector<std::string> args,
                         std::map<std::string, std::string> env) const {
  args.insert(args.begin(), PGP_PROGRAM);
  env.emplace("PGPPATH", home_->dir().string());
  return run(args, env, work_);
}

Outcome PgpCommands::gpgDecrypt(const std::string& file, const std::string& pass) const {
  return home_->gpg({"--pinentry-mode", "loopback", "--passphrase", pass, "--output", "-",
                     "--decrypt", (work_ / file).string()});
}

}  // namespace pgptest
