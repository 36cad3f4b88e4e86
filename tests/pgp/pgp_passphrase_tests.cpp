// Pass phrases given to pgp (several -z, PGPPASS) against real gpg: each
// is tried in turn, and when all are wrong pgp asks on its terminal, or
// fails where it may not ask. The work directory and its files have blanks
// and non-ASCII letters in their names.

#include "pgp_test_support.h"

namespace pgptest {
namespace {

const std::string letter = "Brief für Alice & Bob.pgp";
const std::string conventionalFile = "Geheim Ærø.pgp";
const std::string conventionalPass = "gemeinsame Wörter";
const std::string plainFile = "Klartext ä.txt";

class GivenPassPhrases : public PgpCommands {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pgp pass phrases Ærø-XXXXXX";
    work_ = mkdtemp(pattern);
    spit(work_ / "note.txt", plainText);
    // To both of Alice's and Bob's keys (both secret keys are here), and
    // with a pass phrase alone.
    ASSERT_EQ(home_
                  ->gpg({"--trust-model", "always", "-r", "alice@example.org", "-r",
                         "bob@example.org", "-o", letter, "-e", "note.txt"},
                        work_)
                  .exitCode,
              0);
    ASSERT_EQ(home_
                  ->gpg({"--pinentry-mode", "loopback", "--passphrase", conventionalPass, "-o",
                         conventionalFile, "-c", "note.txt"},
                        work_)
                  .exitCode,
              0);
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
      EXPECT_EQ(slurp(work_ / file), plainText);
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
    [](const auto& info) { return std::string(info.param.name); });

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
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pgptest
