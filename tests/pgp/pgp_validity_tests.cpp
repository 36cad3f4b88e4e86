// Which keys pgp takes as valid for encryption: PGP 2.6's counts of
// marginally and completely trusted introducers decide (its defaults 2 and
// 1, or marginals_needed / completes_needed as set), and a key certified by
// too few is asked about, as a key nobody trusted certified is. A web of
// trust made with gpg: Ann's own key, the introducers Mia and Max (trusted
// marginally) and Fay (trusted fully), all certified by Ann, and the
// correspondents they certified. Every folder here has blanks and non-ASCII
// letters in its path.

#include "pgp_test_support.h"

#include <algorithm>

namespace pgptest {
namespace {

const std::string tomId = "Tom Einer Ünïcode <tom@example.org>";  // certified by Mia
const std::string tinaId = "Tina Zwei <tina@example.org>";        // by Mia and Max
const std::string tedId = "Ted Voll <ted@example.org>";           // by Fay

// Each suite built on this fixture makes its own web of trust in two gpg homes: others_ makes the
// keys of the introducers and correspondents, ring_ makes Ann's and is the one pgp works with. A
// case gets a fresh work folder and may add a config.txt to ring_.
class IntroducerCounts : public testing::Test {
 protected:
  // The order matters: the introducers certify in others_, where their secret keys are, then the
  // public keys go over to ring_ with those certifications on them, and there Ann certifies the
  // introducers and gives them owner trust.
  static void SetUpTestSuite() {
    others_ = new GnuPGHome("/tmp/pgp ihre Schlüssel-XXXXXX");
    ring_ = new GnuPGHome("/tmp/pgp Anns Ring Ærø-XXXXXX");
    ring_->makeKey("Ann Eigene <ann@example.org>", "");
    const std::vector<std::string> others = {"Mia Marginal <mia@example.org>",
                                             "Max Marginal <max@example.org>",
                                             "Fay Full <fay@example.org>",
                                             tomId,
                                             tinaId,
                                             tedId};
    for (const std::string& who : others) others_->makeKey(who, "");
    // An ASSERT in this lambda leaves the lambda alone, so a failed certification is recorded and
    // the setup goes on with the next. The key to sign is given by fingerprint, as
    // --quick-sign-key wants it, and loopback with an empty passphrase keeps gpg from asking.
    const auto certify = [](const GnuPGHome& home, const std::string& by, const std::string& who) {
      const Outcome signedKey =
          home.gpg({"--pinentry-mode", "loopback", "--passphrase", "", "--local-user", by,
                    "--quick-sign-key", fingerprint(home, who)});
      ASSERT_EQ(signedKey.exitCode, 0) << by << " " << who << signedKey.err;
    };
    certify(*others_, "mia@example.org", "tom@example.org");
    certify(*others_, "mia@example.org", "tina@example.org");
    certify(*others_, "max@example.org", "tina@example.org");
    certify(*others_, "fay@example.org", "ted@example.org");
    const fs::path keys = others_->dir() / "keys.gpg";
    ASSERT_EQ(others_->gpg({"--output", keys.string(), "--export"}).exitCode, 0);
    ASSERT_EQ(ring_->gpg({"--import", keys.string()}).exitCode, 0);
    // gpg counts an introducer's certifications when the introducer's own key is valid too, so
    // owner trust without Ann's signature on these three would leave Tom, Tina and Ted
    // unintroduced.
    for (const char* introducer : {"mia@example.org", "max@example.org", "fay@example.org"})
      certify(*ring_, "ann@example.org", introducer);
    // gpg's owner trust: 4 marginal, 5 full.
    spit(keys, fingerprint(*ring_, "mia@example.org") + ":4:\n" +
                   fingerprint(*ring_, "max@example.org") + ":4:\n" +
                   fingerprint(*ring_, "fay@example.org") + ":5:\n");
    // The path that held the exported keys now holds the trust lines, so this step has to come
    // after the key import.
    ASSERT_EQ(ring_->gpg({"--import-ownertrust", keys.string()}).exitCode, 0);
  }
  static void TearDownTestSuite() {
    delete ring_;
    delete others_;
  }
  void SetUp() override {
    // mkdtemp writes the folder's final name over the X's, so the pattern has to be a writable
    // array.
    char pattern[] = "/tmp/pgp Brief Ünïcode-XXXXXX";
    work_ = mkdtemp(pattern);
    spit(work_ / "note.txt", plainText);
  }
  void TearDown() override {
    fs::remove_all(work_);
    // ring_ serves the whole suite: a marginals_needed = 1 left behind would make Tom's key valid
    // in the cases that follow. Removing a file that is not there is no error.
    fs::remove(ring_->dir() / "config.txt");
  }

  // Reads gpg's colon listing and returns the first fingerprint, which is the primary key's, or an
  // empty string when no key matches.
  static std::string fingerprint(const GnuPGHome& home, const std::string& who) {
    const std::string listing = home.gpg({"--with-colons", "--list-keys", who}).out;
    const size_t fpr = listing.find("\nfpr:");
    if (fpr == std::string::npos) return {};
    // The fingerprint stands behind a row of empty fields: in "fpr:::::::::AB12:" the search
    // starts behind the first colon, skips the others to the A, and substr ends before the closing
    // colon, giving "AB12".
    const size_t start = listing.find_first_not_of(':', fpr + 5);
    return listing.substr(start, listing.find(':', start) - start);
  }
  std::map<std::string, std::string> env() const { return {{"PGPPATH", ring_->dir().string()}}; }
  // The correspondent's own gpg opens what pgp wrote.
  bool readableByRecipient() const {
    const Outcome opened = others_->gpg({"--decrypt", (work_ / "note.pgp").string()});
    return opened.exitCode == 0 && has(opened.out, plainText);
  }

  static inline GnuPGHome* others_ = nullptr;
  static inline GnuPGHome* ring_ = nullptr;
  fs::path work_;
};

struct CountCase {
  const char* name;
  std::vector<std::string> args;  // after "pgp"
  std::string config;             // config.txt in PGPPATH, when not empty
  bool asked;                     // refused under +batchmode, with PGP's warning
};

class IntroducedKey : public IntroducerCounts, public testing::WithParamInterface<CountCase> {};

TEST_P(IntroducedKey, IsValidOnlyWithEnoughIntroducers) {
  const CountCase& c = GetParam();
  if (!c.config.empty()) spit(ring_->dir() / "config.txt", c.config);
  std::vector<std::string> args = {PGP_PROGRAM};
  args.insert(args.end(), c.args.begin(), c.args.end());
  // With nobody to answer, the question about a key with too few introducers becomes a refusal,
  // which tells the two kinds of case apart.
  args.push_back("+batchmode");
  const Outcome encrypted = run(args, env(), work_);
  if (c.asked) {
    EXPECT_NE(encrypted.exitCode, 0) << encrypted.err;
    EXPECT_TRUE(has(encrypted.err, "certified by too few trusted\nintroducers")) << encrypted.err;
    EXPECT_TRUE(has(encrypted.err, "Using the marginally certified key")) << encrypted.err;
    EXPECT_FALSE(fs::exists(work_ / "note.pgp"));
  } else {
    EXPECT_EQ(encrypted.exitCode, 0) << encrypted.err;
    // Holds for the +force row as well: its key has too few introducers, yet no warning is
    // expected.
    EXPECT_FALSE(has(encrypted.err, "WARNING")) << encrypted.err;
    EXPECT_TRUE(readableByRecipient());
  }
}

// Tina has two marginal introducers: enough for the default 2, too few for marginals_needed=3. Tom
// has one, which suffices once 1 is set on the command line or in config.txt, and Ted's single
// full introducer meets the default 1. The signing row passes an empty pass phrase with -z, as
// Ann's key has none.
INSTANTIATE_TEST_SUITE_P(
    Counts, IntroducedKey,
    testing::Values(
        CountCase{"one_marginal_is_too_few", {"-e", "note.txt", "tom"}, "", true},
        CountCase{"one_marginal_listed_first", {"-e", "note.txt", "tom", "+verbose=2"}, "", true},
        CountCase{
            "one_marginal_signed_too", {"-es", "note.txt", "tom", "-u", "ann", "-z", ""}, "", true},
        CountCase{"two_marginals_suffice", {"-e", "note.txt", "tina"}, "", false},
        CountCase{"two_marginals_suffice_listed_first",
                  {"-e", "note.txt", "tina", "+verbose=2"},
                  "",
                  false},
        CountCase{
            "three_marginals_needed", {"-e", "note.txt", "tina", "+marginals_needed=3"}, "", true},
        CountCase{
            "one_marginal_needed", {"-e", "note.txt", "tom", "+marginals_needed=1"}, "", false},
        CountCase{"one_marginal_needed_in_config_txt",
                  {"-e", "note.txt", "tom"},
                  "marginals_needed = 1\n",
                  false},
        CountCase{"one_complete_suffices", {"-e", "note.txt", "ted"}, "", false},
        CountCase{"one_marginal_forced", {"-e", "note.txt", "tom", "+force"}, "", false}),
    [](const auto& row) { return std::string(row.param.name); });

// On a terminal the question is PGP 2.6's, and its answer decides.
struct AnswerCase {
  const char* name;
  std::string answer;
  int exitCode;
  bool written;
};

class MarginalOnTerminal : public IntroducerCounts,
                           public testing::WithParamInterface<AnswerCase> {};

TEST_P(MarginalOnTerminal, AsksBeforeUsingTheKey) {
  const AnswerCase& c = GetParam();
  TerminalSession pgp({PGP_PROGRAM, "-e", "note.txt", "tom"}, env(), work_);
  const std::string question = "Are you sure you want to use this public key (y/N)? ";
  const std::string shown = pgp.waitFor(question);
  ASSERT_TRUE(has(shown, question)) << shown;
  EXPECT_TRUE(has(shown, "actually belongs to: \"" + tomId + "\"")) << shown;
  pgp.type(c.answer + "\n");
  // Taking the exit code first means pgp has ended before the folder is looked at.
  EXPECT_EQ(pgp.finish(), c.exitCode);
  EXPECT_EQ(fs::exists(work_ / "note.pgp"), c.written);
  if (c.written) {
    EXPECT_TRUE(readableByRecipient());
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, MarginalOnTerminal,
                         testing::Values(AnswerCase{"yes", "y", 0, true},
                                         AnswerCase{"no", "n", 21, false}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace pgptest
