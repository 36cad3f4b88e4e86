// Pass phrases given to pgp (several -z, PGPPASS) against real gpg: each
// is tried in turn, and when all are wrong pgp asks on its terminal, or
// fails where it may not ask; the pass phrase given is the one that must
// unlock, every time, and gpg's agent keeps nothing pgp unlocked. The work directory and its files
// have blanks and non-ASCII letters in their names.

#include "pgp_test_support.h"

#include <sstream>

namespace pgptest {
namespace {

const std::string letter = "Brief für Alice & Bob.pgp";
const std::string conventionalFile = "Geheim Ærø.pgp";
const std::string conventionalPass = "gemeinsame Wörter";
const std::string plainFile = "Klartext ä.txt";

// The messages the cases open, in work: the letter to both of Alice's and
// Bob's keys (both secret keys are in home), and one with a pass phrase
// alone (which the agent is not given to keep).
void writeMessages(const GnuPGHome& home, const fs::path& work) {
  spit(work / "note.txt", plainText);
  ASSERT_EQ(home.gpg({"--trust-model", "always", "-r", "alice@example.org", "-r", "bob@example.org",
                      "-o", letter, "-e", "note.txt"},
                     work)
                .exitCode,
            0);
  ASSERT_EQ(home.gpg({"--pinentry-mode", "loopback", "--passphrase", conventionalPass,
                      "--no-symkey-cache", "-o", conventionalFile, "-c", "note.txt"},
                     work)
                .exitCode,
            0);
}

class GivenPassPhrases : public PgpCommands {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pgp pass phrases Ærø-XXXXXX";
    work_ = mkdtemp(pattern);
    ASSERT_NO_FATAL_FAILURE(writeMessages(*home_, work_));
  }
  TerminalSession session(std::vector<std::string> args,
                          std::map<std::string, std::string> env = {}) const {
    args.insert(args.begin(), PGP_PROGRAM);
    env.emplace("PGPPATH", home_->dir().string());
    return TerminalSession(args, env, work_);
  }
  // The file pgp was to write holds what it should (a plaintext, or a
  // signed note gpg checks), or does not exist after a failure.
  void expectOutput(const std::string& file, bool written) const {
    ASSERT_EQ(fs::exists(work_ / file), written) << file;
    if (!written) return;
    if (file == plainFile) {
      EXPECT_EQ(ReadFile(work_ / file), plainText);
    } else {
      EXPECT_TRUE(has(gpgDecrypt(file, "").out, "[GNUPG:] GOODSIG " + aliceId_));
    }
  }
};

// Without a terminal: every pass phrase given is tried, in the order given;
// when none fits the command fails as with one wrong pass phrase.
struct GivenCase {
  const char* name;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  int exitCode;
  std::string output;
};

class TriedInTurn : public GivenPassPhrases, public testing::WithParamInterface<GivenCase> {};

TEST_P(TriedInTurn, UntilOneFits) {
  const GivenCase& c = GetParam();
  const Outcome outcome = pgp(c.args, c.env);
  EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
  expectOutput(c.output, c.exitCode == 0);
  if (c.exitCode != 0) {
    EXPECT_TRUE(has(outcome.err, "Bad pass phrase")) << outcome.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Given, TriedInTurn,
    testing::Values(
        GivenCase{"second_z_opens_a_letter_to_two_keys",
                  {letter, "-o", plainFile, "-z", "wrong", "-z", bobPass},
                  {},
                  0,
                  plainFile},
        GivenCase{"first_z_fits",
                  {letter, "-o", plainFile, "-z", alicePass, "-z", "wrong"},
                  {},
                  0,
                  plainFile},
        GivenCase{"third_z_attached_to_its_letter",
                  {letter, "-o", plainFile, "-z", "wrong", "-zalso wrong", "-z" + alicePass},
                  {},
                  0,
                  plainFile},
        GivenCase{"none_fits",
                  {letter, "-o", plainFile, "-z", "wrong", "-z", "also wrong"},
                  {},
                  31,
                  plainFile},
        GivenCase{"conventional_second_z",
                  {conventionalFile, "-o", plainFile, "-z", alicePass, "-z", conventionalPass},
                  {},
                  0,
                  plainFile},
        GivenCase{"conventional_none_fits",
                  {conventionalFile, "-o", plainFile, "-z", "wrong", "-z", bobPass},
                  {},
                  32,
                  plainFile},
        GivenCase{
            "signing_second_z",
            {"-s", "note.txt", "-u", "alice", "-o", "signed.pgp", "-z", bobPass, "-z", alicePass},
            {},
            0,
            "signed.pgp"},
        GivenCase{"z_before_pgppass",
                  {letter, "-o", plainFile, "-z", "wrong"},
                  {{"PGPPASS", alicePass}},
                  31,
                  plainFile},
        GivenCase{"wrong_pgppass_in_batchmode",
                  {letter, "-o", plainFile, "+batchmode"},
                  {{"PGPPASS", "wrong"}},
                  31,
                  plainFile}),
    [](const auto& row) { return std::string(row.param.name); });

// On a terminal: when every pass phrase given was wrong pgp says so and
// asks, up to three tries; +batchmode asks nothing and fails.
struct AskedCase {
  const char* name;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::vector<std::string> typed;  // at each "Enter pass phrase: "
  int exitCode;
  std::string output;
};

class AskedAfterWrongOnes : public GivenPassPhrases,
                            public testing::WithParamInterface<AskedCase> {};

TEST_P(AskedAfterWrongOnes, OnTheTerminal) {
  const AskedCase& c = GetParam();
  TerminalSession pgp = session(c.args, c.env);
  for (size_t i = 0; i < c.typed.size(); ++i) {
    const std::string shown = pgp.waitFor("Enter pass phrase: ");
    ASSERT_TRUE(has(shown, "Enter pass phrase: ")) << "try " << i + 1 << shown;
    EXPECT_TRUE(has(shown, "Error:  Bad pass phrase.")) << shown;
    pgp.type(c.typed[i] + "\n");
  }
  const std::string rest = pgp.waitFor("Enter pass phrase: ");
  if (has(rest, "Enter pass phrase: ")) {
    pgp.hangUp();
    FAIL() << "asked once more than expected: " << rest;
  }
  EXPECT_EQ(pgp.finish(), c.exitCode) << rest;
  expectOutput(c.output, c.exitCode == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, AskedAfterWrongOnes,
    testing::Values(AskedCase{"wrong_pgppass_then_typed",
                              {conventionalFile, "-o", plainFile},
                              {{"PGPPASS", "wrong"}},
                              {conventionalPass},
                              0,
                              plainFile},
                    AskedCase{"two_wrong_z_then_typed",
                              {"-s", "note.txt", "-u", "alice", "-o", "signed.pgp", "-z", "wrong",
                               "-z", "also wrong"},
                              {},
                              {alicePass},
                              0,
                              "signed.pgp"},
                    AskedCase{"wrong_z_conventional_then_typed",
                              {conventionalFile, "-o", plainFile, "-z", "wrong"},
                              {},
                              {conventionalPass},
                              0,
                              plainFile},
                    AskedCase{"wrong_z_then_three_typed_wrong",
                              {conventionalFile, "-o", plainFile, "-z", "wrong"},
                              {},
                              {"wrong", "wrong", "wrong"},
                              32,
                              plainFile},
                    AskedCase{"second_z_fits_and_nothing_is_asked",
                              {letter, "-o", plainFile, "-z", "wrong", "-z", alicePass},
                              {},
                              {},
                              0,
                              plainFile},
                    AskedCase{"batchmode_asks_nothing",
                              {letter, "-o", plainFile, "+batchmode"},
                              {{"PGPPASS", "wrong"}},
                              {},
                              31,
                              plainFile}),
    [](const auto& row) { return std::string(row.param.name); });

// A pass phrase that was right once does not make a wrong one work later,
// with gpg's agent caching as a user's does by default: the first run
// succeeds, the second, with a wrong pass phrase, fails with "Bad pass
// phrase" and writes nothing, even when the agent held the key unlocked
// (from pgp's first run, or from gpg's own use just before); and after each
// run gpg with no pass phrase gets nothing from the agent.
class CachingAgent : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new GnuPGHome("/tmp/pgp Agent Ærø-XXXXXX", true);
    home_->makeKey("Alice Example <alice@example.org>", alicePass);
    home_->makeKey("Bob Example <bob@example.org>", bobPass);
  }
  static void TearDownTestSuite() {
    delete home_;
    home_ = nullptr;
  }
  void SetUp() override {
    char pattern[] = "/tmp/pgp cached keys Ærø-XXXXXX";
    work_ = mkdtemp(pattern);
    ASSERT_NO_FATAL_FAILURE(writeMessages(*home_, work_));
    // Each case starts with an agent that holds nothing.
    run({"gpgconf", "--homedir", home_->dir().string(), "--reload", "gpg-agent"}, {}, "/");
  }
  void TearDown() override { fs::remove_all(work_); }
  Outcome pgp(std::vector<std::string> args, std::map<std::string, std::string> env = {}) const {
    args.insert(args.begin(), PGP_PROGRAM);
    env.emplace("PGPPATH", home_->dir().string());
    return run(args, env, work_);
  }
  TerminalSession session(std::vector<std::string> args) const {
    args.insert(args.begin(), PGP_PROGRAM);
    return TerminalSession(args, {{"PGPPATH", home_->dir().string()}}, work_);
  }
  // gpg with no pass phrase: what a later program gets from the agent.
  bool gpgDecrypts(const std::string& file) const {
    return has(home_
                   ->gpg({"--pinentry-mode", "loopback", "--passphrase", "", "-o", "-", "-d",
                          (work_ / file).string()})
                   .out,
               plainText);
  }
  bool gpgSignsAsAlice() const {
    return home_
               ->gpg({"--pinentry-mode", "loopback", "--passphrase", "", "-u", "alice", "-o", "-",
                      "-s", "note.txt"},
                     work_)
               .exitCode == 0;
  }
  void expectAgentHoldsNothing(const std::string& when) const {
    EXPECT_FALSE(gpgDecrypts(letter)) << "the letter decrypted " << when;
    EXPECT_FALSE(gpgDecrypts(conventionalFile)) << "the conventional file decrypted " << when;
    EXPECT_FALSE(gpgSignsAsAlice()) << "Alice's key signed " << when;
  }

  static inline GnuPGHome* home_ = nullptr;
  fs::path work_;
};

struct OnceRightCase {
  const char* name;
  std::vector<std::string> right;  // pgp's first run (gpgFirst: gpg's own use)
  std::vector<std::string> wrong;  // then pgp with a wrong pass phrase
  int wrongExit;
  std::string output;  // what either run writes
  std::map<std::string, std::string> env = {};
  bool gpgFirst = false;
};

class OnceRight : public CachingAgent, public testing::WithParamInterface<OnceRightCase> {};

TEST_P(OnceRight, ThenWrongFails) {
  const OnceRightCase& c = GetParam();
  if (c.gpgFirst) {
    std::vector<std::string> args = {"--pinentry-mode", "loopback", "--passphrase"};
    args.insert(args.end(), c.right.begin(), c.right.end());
    ASSERT_EQ(home_->gpg(args, work_).exitCode, 0);
  } else {
    const Outcome right = pgp(c.right, c.env);
    ASSERT_EQ(right.exitCode, 0) << right.err;
    expectAgentHoldsNothing("after pgp's run with the right pass phrase");
  }
  fs::remove(work_ / c.output);
  const Outcome wrong = pgp(c.wrong);
  EXPECT_EQ(wrong.exitCode, c.wrongExit) << wrong.err;
  EXPECT_TRUE(has(wrong.err, "Bad pass phrase")) << wrong.err;
  EXPECT_FALSE(fs::exists(work_ / c.output));
  expectAgentHoldsNothing("after pgp's run with a wrong pass phrase");
}

INSTANTIATE_TEST_SUITE_P(
    Agent, OnceRight,
    testing::Values(
        OnceRightCase{"decrypting_a_letter",
                      {letter, "-o", plainFile, "-z", alicePass},
                      {letter, "-o", plainFile, "-z", "wrong"},
                      31,
                      plainFile},
        OnceRightCase{"pgppass_then_the_same_with_a_blank_more",
                      {letter, "-o", plainFile},
                      {letter, "-o", plainFile, "+batchmode", "-z", alicePass + " "},
                      31,
                      plainFile,
                      {{"PGPPASS", alicePass}}},
        OnceRightCase{"signing",
                      {"-s", "note.txt", "-u", "alice", "-o", "signed.pgp", "-z", alicePass},
                      {"-s", "note.txt", "-u", "alice", "-o", "signed.pgp", "-z", "wrong"},
                      20,
                      "signed.pgp"},
        OnceRightCase{"signing_and_encrypting",
                      {"-es", "note.txt", "bob", "-u", "alice", "-o", "both.pgp", "-z", alicePass},
                      {"-es", "note.txt", "bob", "-u", "alice", "-o", "both.pgp", "-z", "wrong"},
                      20,
                      "both.pgp"},
        OnceRightCase{"conventional_file",
                      {conventionalFile, "-o", plainFile, "-z", conventionalPass},
                      {conventionalFile, "-o", plainFile, "-z", "wrong"},
                      32,
                      plainFile},
        OnceRightCase{"conventional_encryption_then_its_decryption",
                      {"-c", "note.txt", "-o", conventionalFile, "+force", "-z", conventionalPass},
                      {conventionalFile, "-o", plainFile, "-z", "wrong"},
                      32,
                      plainFile},
        OnceRightCase{"key_held_after_gpgs_own_signing",
                      {alicePass, "-o", "-", "-u", "alice", "-s", "note.txt"},
                      {"-s", "note.txt", "-u", "alice", "-o", "signed.pgp", "-z", "wrong"},
                      20,
                      "signed.pgp",
                      {},
                      true},
        OnceRightCase{"key_held_after_gpgs_own_decryption",
                      {alicePass, "-o", "-", "-d", letter},
                      {letter, "-o", plainFile, "-z", "wrong"},
                      31,
                      plainFile,
                      {},
                      true}),
    [](const auto& row) { return std::string(row.param.name); });

// How often a decryption has gpg's agent forget the home's keys: before
// gpg runs, always; after it, only when gpg met a public-key packet, which
// it may have unlocked a key for, even one nested inside a message that a
// pass phrase alone opens (a conventional message holds none, and the
// agent is asked nothing more: each question costs every run of a
// directory's restore). The agent's own log shows pgp's questions; after
// each run the agent holds nothing.
struct ForgetCase {
  const char* name;
  std::string file;  // of the work directory; "nested": the letter inside a conventional message
  std::string passPhrase;
  int rounds;  // times pgp has the agent forget
};

class AgentAsked : public CachingAgent, public testing::WithParamInterface<ForgetCase> {
 protected:
  void SetUp() override {
    log_ = home_->dir() / "agent log.txt";
    spit(home_->dir() / "gpg-agent.conf",
         "allow-loopback-pinentry\nlog-file " + log_.string() + "\ndebug ipc\n");
    CachingAgent::SetUp();
    // The letter as the data of a conventional message, unwrapped, so
    // that gpg meets its public-key packets once it has the pass phrase.
    ASSERT_EQ(
        home_
            ->gpg({"--pinentry-mode", "loopback", "--passphrase", alicePass, "--no-symkey-cache",
                   "--no-literal", "--compress-algo", "none", "-o", "nested.pgp", "-c", letter},
                  work_)
            .exitCode,
        0);
    spit(log_, "");
  }
  // The agent's connections in which pgp had it forget: those that ask
  // "KEYINFO" first (gpg starts its own with "RESET" and options, and may
  // ask KEYINFO too), or that clear a pass phrase (gpg-connect-agent's,
  // where pgp does not know the agent's socket). A log line reads
  // "... chan_N <- COMMAND"; "[eof]" ends a connection.
  int rounds() const {
    std::istringstream log(ReadFile(log_));
    std::map<std::string, std::string> firstOf;  // channel -> its first command
    std::map<std::string, bool> clears;
    int rounds = 0;
    for (std::string line; std::getline(log, line);) {
      const size_t arrow = line.find(" <- "), channel = line.rfind("chan_", arrow);
      if (arrow == std::string::npos || channel == std::string::npos) continue;
      const std::string chan = line.substr(channel, arrow - channel);
      const std::string command = line.substr(arrow + 4);
      if (command == "[eof]") {
        rounds += firstOf[chan].rfind("KEYINFO ", 0) == 0 || clears[chan];
        firstOf.erase(chan);
        clears.erase(chan);
        continue;
      }
      if (!firstOf.count(chan)) firstOf[chan] = command;
      clears[chan] = clears[chan] || command.rfind("CLEAR_PASSPHRASE", 0) == 0;
    }
    return rounds;
  }
  fs::path log_;
};

TEST_P(AgentAsked, OnlyWhereAKeyMayBeUnlocked) {
  const ForgetCase& c = GetParam();
  const Outcome outcome = pgp({c.file, "-o", plainFile, "-z", c.passPhrase});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(ReadFile(work_ / plainFile), plainText);
  EXPECT_EQ(rounds(), c.rounds) << ReadFile(log_);
  expectAgentHoldsNothing("after pgp's run");
}

INSTANTIATE_TEST_SUITE_P(
    Agent, AgentAsked,
    testing::Values(ForgetCase{"conventional_message", conventionalFile, conventionalPass, 1},
                    ForgetCase{"letter_to_a_key", letter, alicePass, 2},
                    ForgetCase{"letter_inside_a_conventional_message", "nested.pgp", alicePass, 2}),
    [](const auto& row) { return std::string(row.param.name); });

// +agentcache lets gpg's agent keep what pgp unlocked, for later programs;
// a run without it leaves nothing again.
TEST_F(CachingAgent, AgentCacheKeepsOnlyWhenAsked) {
  const Outcome cached = pgp({letter, "-o", plainFile, "-z", alicePass, "+agentcache"});
  ASSERT_EQ(cached.exitCode, 0) << cached.err;
  EXPECT_TRUE(gpgDecrypts(letter)) << "the agent keeps Alice's key";
  fs::remove(work_ / plainFile);
  const Outcome wrong = pgp({letter, "-o", plainFile, "-z", "wrong"});
  EXPECT_EQ(wrong.exitCode, 31) << wrong.err;
  EXPECT_TRUE(has(wrong.err, "Bad pass phrase")) << wrong.err;
  EXPECT_FALSE(fs::exists(work_ / plainFile));
  EXPECT_FALSE(gpgDecrypts(letter)) << "the agent forgot Alice's key";
}

// In the console the user is asked each time: a pass phrase typed for one
// run opens nothing for the next.
TEST_F(CachingAgent, AskedAgainAtEachRun) {
  {
    TerminalSession first = session({"-s", "note.txt", "-u", "alice", "-o", "signed.pgp"});
    ASSERT_TRUE(first.shows("Enter pass phrase: "));
    first.type(alicePass + "\n");
    EXPECT_EQ(first.finish(), 0);
  }
  fs::remove(work_ / "signed.pgp");
  TerminalSession second = session({"-s", "note.txt", "-u", "alice", "-o", "signed.pgp"});
  ASSERT_TRUE(second.shows("Enter pass phrase: ")) << "not asked again";
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      ASSERT_TRUE(second.shows("Enter pass phrase: "));
    }
    second.type("wrong\n");
  }
  EXPECT_EQ(second.finish(), 20);
  EXPECT_FALSE(fs::exists(work_ / "signed.pgp"));
}

}  // namespace
}  // namespace pgptest
