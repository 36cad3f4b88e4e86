// pgp's key commands against real gpg: their questions answered on a
// pseudo-terminal, what they leave in the key ring, and where a pass phrase
// can and cannot be found while pgp runs. Every key ring and work directory
// here has blanks and non-ASCII letters in its path.

#include "pgp_test_support.h"

#include <sys/stat.h>
#include <algorithm>

namespace pgptest {
namespace {

const std::string eveId = "Eve Ærø <eve@example.org>";
const std::string evePass = "eve pass phrase";

// A key ring of its own: Carol (two user IDs) and Eve with their secret
// keys, Bob's public key alone.
class KeyCommands : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pgp key work Ünïcode-XXXXXX";
    work_ = mkdtemp(pattern);
    spit(work_ / "note.txt", plainText);
    ring_.makeCarolWithTwoUserIds();
    ring_.makeKey(eveId, evePass);
    spit(work_ / "bob.asc", AliceAndBob::home->gpg({"--armor", "--export", "bob@example.org"}).out);
    ASSERT_EQ(ring_.gpg({"--import", (work_ / "bob.asc").string()}).exitCode, 0);
  }
  void TearDown() override { fs::remove_all(work_); }

  std::map<std::string, std::string> env(std::map<std::string, std::string> more = {}) const {
    more.emplace("PGPPATH", ring_.dir().string());
    return more;
  }
  Outcome pgp(std::vector<std::string> args, std::map<std::string, std::string> more = {},
              const fs::path& input = "/dev/null") const {
    args.insert(args.begin(), PGP_PROGRAM);
    return run(args, env(std::move(more)), work_, input);
  }
  TerminalSession session(std::vector<std::string> args,
                          std::map<std::string, std::string> more = {}) const {
    args.insert(args.begin(), PGP_PROGRAM);
    return TerminalSession(args, env(std::move(more)), work_);
  }
  // Bob's key certified by eve's, its pass phrase typed as -ks asks it.
  void signBobAsEve() {
    TerminalSession signing = session({"-ks", "bob", "-u", "eve", "+force"});
    ASSERT_EQ(converse(signing, {{"Enter pass phrase: ", evePass}}), 0) << shown_;
    shown_.clear();
  }
  // Types each answer once its question is shown; pgp's exit code.
  int converse(TerminalSession& pgp,
               const std::vector<std::pair<std::string, std::string>>& dialogue) {
    for (const auto& [question, answer] : dialogue) {
      const std::string shown = pgp.waitFor(question);
      if (!has(shown, question)) {
        ADD_FAILURE() << "not asked: " << question << "\nshown: " << shown;
        return -1;
      }
      shown_ += shown;
      pgp.type(answer + "\n");
    }
    shown_ += pgp.waitFor(std::string(1, '\0'));
    return pgp.finish();
  }
  std::vector<std::string> userIdsLeft() const {
    const std::string listing = ring_.colons("--list-keys");
    std::vector<std::string> left;
    for (const std::string& uid : {carolHome, carolWork, eveId})
      if (has(listing, uid)) left.push_back(uid);
    return left;
  }
  bool hasSecret(const std::string& who) const {
    return ring_.gpg({"--list-secret-keys", who}).exitCode == 0;
  }

  GnuPGHome ring_{"/tmp/pgp key ring Ærø-XXXXXX"};
  fs::path work_;
  std::string shown_;
};

// -kr: a key with several user IDs is asked about first for the user ID
// named, then as a whole, whatever +force says; its secret key goes only
// on an answer typed for it.
struct RemoveCase {
  const char* name;
  std::vector<std::string> settings;
  std::vector<std::pair<std::string, std::string>> dialogue;
  int exitCode;
  std::vector<std::string> userIdsLeft;
  bool secretLeft;
};

const std::string onlyUserId =
    "Remove only the user ID \"" + carolWork + "\", keeping the key and its other user IDs (y/N)? ";
const std::string wholeKey = "Do you want to remove the whole key (y/N)? ";
const std::string secretToo = "Do you also want to remove it from the secret keyring (y/N)? ";
class RemoveOnTerminal : public KeyCommands, public testing::WithParamInterface<RemoveCase> {};

TEST_P(RemoveOnTerminal, NeverRemovesMoreThanTheAnswersName) {
  const RemoveCase& c = GetParam();
  std::vector<std::string> args = {"-kr", "at work"};
  args.insert(args.end(), c.settings.begin(), c.settings.end());
  TerminalSession pgp = session(args);
  EXPECT_EQ(converse(pgp, c.dialogue), c.exitCode) << shown_;
  EXPECT_EQ(userIdsLeft(), c.userIdsLeft);
  EXPECT_EQ(hasSecret("carol@example.org"), c.secretLeft);
  if (std::any_of(c.dialogue.begin(), c.dialogue.end(),
                  [](const auto& step) { return step.first == secretToo; })) {
    EXPECT_TRUE(has(shown_, "This key has a secret part")) << shown_;
  }
}

const std::vector<std::string> forced = {"+force"};

INSTANTIATE_TEST_SUITE_P(
    Answers, RemoveOnTerminal,
    testing::Values(
        RemoveCase{"only_the_user_id", {}, {{onlyUserId, "y"}}, 0, {carolHome, eveId}, true},
        RemoveCase{"only_the_user_id_with_force",
                   forced,
                   {{onlyUserId, "y"}},
                   0,
                   {carolHome, eveId},
                   true},
        RemoveCase{"nothing",
                   {},
                   {{onlyUserId, "n"}, {wholeKey, "n"}},
                   16,
                   {carolHome, carolWork, eveId},
                   true},
        RemoveCase{"nothing_on_enter_with_force",
                   forced,
                   {{onlyUserId, ""}, {wholeKey, ""}},
                   16,
                   {carolHome, carolWork, eveId},
                   true},
        RemoveCase{"whole_key_but_not_its_secret",
                   {},
                   {{onlyUserId, "n"}, {wholeKey, "y"}, {secretToo, "n"}},
                   16,
                   {carolHome, carolWork, eveId},
                   true},
        RemoveCase{"whole_key",
                   {},
                   {{onlyUserId, "n"}, {wholeKey, "y"}, {secretToo, "y"}},
                   0,
                   {eveId},
                   false},
        RemoveCase{"whole_key_with_force_asked_all_the_same",
                   forced,
                   {{onlyUserId, "n"}, {wholeKey, "y"}, {secretToo, "y"}},
                   0,
                   {eveId},
                   false}),
    [](const auto& row) { return std::string(row.param.name); });

// Without a terminal +force answers only what cannot reach beyond the key
// named: a public key with one user ID.
struct UnattendedCase {
  const char* name;
  std::vector<std::string> args;
  int exitCode;
  bool bobRemoved = false;
};

class Unattended : public KeyCommands, public testing::WithParamInterface<UnattendedCase> {};

TEST_P(Unattended, ForceAnswersOnlyForOnePublicKey) {
  const UnattendedCase& c = GetParam();
  const Outcome outcome = pgp(c.args);
  EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
  const std::string after = ring_.colons("--list-keys");
  EXPECT_EQ(userIdsLeft(), (std::vector<std::string>{carolHome, carolWork, eveId}));
  EXPECT_NE(has(after, "bob@example.org"), c.bobRemoved) << after;
  EXPECT_FALSE(has(after, "pub:r:")) << after;
  EXPECT_TRUE(hasSecret("carol@example.org"));
  EXPECT_TRUE(hasSecret("eve@example.org"));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, Unattended,
    testing::Values(
        UnattendedCase{"public_key_one_user_id", {"-kr", "bob", "+force", "+batchmode"}, 0, true},
        UnattendedCase{"several_user_ids", {"-kr", "at work", "+force", "+batchmode"}, 4},
        UnattendedCase{"several_user_ids_by_key_id", {"-kr", "carol", "+force", "+batchmode"}, 4},
        UnattendedCase{"key_with_a_secret_part", {"-kr", "eve", "+force", "+batchmode"}, 4},
        UnattendedCase{
            "revoking_ones_own_key", {"-kd", "eve", "+force", "+batchmode", "-z", evePass}, 4}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(KeyCommands, RevokingOnesOwnKeySaysSoAndAsks) {
  TerminalSession pgp = session({"-kd", "eve", "+force"}, {{"PGPPASS", evePass}});
  EXPECT_EQ(converse(pgp, {{"by issuing a secret key compromise certificate (y/N)? ", "y"}}), 0);
  EXPECT_TRUE(has(shown_, "This key has a secret part")) << shown_;
  EXPECT_TRUE(has(ring_.colons("--list-keys"), "pub:r:"));
}

// -ke asks PGP's questions and changes only what the answers ask for.
struct EditCase {
  const char* name;
  std::string who;
  std::vector<std::pair<std::string, std::string>> dialogue;
  int exitCode;
  std::string listed;      // a user ID the key ring lists afterwards
  std::string passPhrase;  // Eve's afterwards
  std::string ownerTrust;  // Bob's line of --export-ownertrust, when set
};

class EditOnTerminal : public KeyCommands, public testing::WithParamInterface<EditCase> {};

TEST_P(EditOnTerminal, DoesWhatTheAnswersSay) {
  const EditCase& c = GetParam();
  TerminalSession editing = session({"-ke", c.who});
  EXPECT_EQ(converse(editing, c.dialogue), c.exitCode) << shown_;
  EXPECT_TRUE(has(ring_.colons("--list-keys"), c.listed));
  EXPECT_EQ(
      pgp({"-s", "note.txt", "-o", "signed.pgp", "-u", "eve", "+batchmode", "-z", c.passPhrase})
          .exitCode,
      0);
  if (!c.ownerTrust.empty()) {
    EXPECT_TRUE(has(ring_.gpg({"--export-ownertrust"}).out, c.ownerTrust));
  }
}

const std::string addUserId = "Do you want to add a new user ID (y/N)? ";
const std::string newUserId = "Enter the new user ID: ";
const std::string primary = "Make this user ID the primary user ID for this key (y/N)? ";
const std::string changePhrase = "Do you want to change your pass phrase (y/N)? ";
const std::string newPhrase = "Enter the new pass phrase: ";
const std::string samePhrase = "Enter same pass phrase again: ";
const std::string keyPhrase = "Enter pass phrase: ";
const std::string trustQuestion = "(1=I don't know. 2=No. 3=Usually. 4=Yes, always.) ? ";

INSTANTIATE_TEST_SUITE_P(
    Answers, EditOnTerminal,
    testing::Values(
        EditCase{"add_a_user_id",
                 "eve",
                 {{addUserId, "y"},
                  {newUserId, "Eve Zweite <eve2@example.org>"},
                  {primary, "n"},
                  {changePhrase, "n"},
                  {keyPhrase, evePass}},
                 0,
                 "Eve Zweite <eve2@example.org>",
                 evePass},
        EditCase{"change_the_pass_phrase",
                 "eve",
                 {{addUserId, "n"},
                  {changePhrase, "y"},
                  {newPhrase, "new eve words"},
                  {samePhrase, "new eve words"},
                  {keyPhrase, evePass}},
                 0,
                 eveId,
                 "new eve words"},
        EditCase{"new_pass_phrases_differ",
                 "eve",
                 {{addUserId, "n"}, {changePhrase, "y"}, {newPhrase, "one"}, {samePhrase, "two"}},
                 14,
                 eveId,
                 evePass},
        EditCase{"nothing", "eve", {{addUserId, ""}, {changePhrase, ""}}, 0, eveId, evePass},
        EditCase{"trust_in_anothers_key",
                 "bob",
                 {{trustQuestion, "3"}},
                 0,
                 "bob@example.org",
                 evePass,
                 ":4:"}),
    [](const auto& row) { return std::string(row.param.name); });

// -ke's "Make this user ID the primary user ID" decides which user ID is
// primary afterwards, in gpg's listing and in the ring files kept for other
// programs (whose first user ID is the primary one).
struct PrimaryCase {
  const char* name;
  std::string answer;
  bool newIsPrimary;
};

class PrimaryUserId : public KeyCommands, public testing::WithParamInterface<PrimaryCase> {};

TEST_P(PrimaryUserId, IsTheOneTheAnswerNames) {
  const PrimaryCase& c = GetParam();
  const std::string added = "Eve Zweite Ünïcode <eve2@example.org>";
  TerminalSession editing = session({"-ke", "eve"});
  EXPECT_EQ(converse(editing, {{addUserId, "y"},
                               {newUserId, added},
                               {primary, c.answer},
                               {changePhrase, "n"},
                               {keyPhrase, evePass}}),
            0)
      << shown_;
  const std::string listing = ring_.gpg({"--with-colons", "--list-keys", "eve@example.org"}).out;
  const std::string first = c.newIsPrimary ? added : eveId;
  const std::string second = c.newIsPrimary ? eveId : added;
  ASSERT_TRUE(has(listing, "uid:")) << listing;
  const std::string firstUid = listing.substr(listing.find("\nuid:"));
  EXPECT_LT(firstUid.find(first), firstUid.find(second)) << listing;
  // gpg's own choice: the first user ID of its plain listing.
  const std::string plain = ring_.gpg({"--list-keys", "eve@example.org"}).out;
  const size_t uidLine = plain.find("uid ");
  ASSERT_NE(uidLine, std::string::npos) << plain;
  EXPECT_TRUE(has(plain.substr(uidLine, plain.find('\n', uidLine) - uidLine), first)) << plain;
  // pgp's own listing names the primary user ID on the key's line.
  const Outcome listed = pgp({"-kv", "eve@example.org"});
  EXPECT_LT(listed.out.find(first), listed.out.find(second)) << listed.out;
  // The ring file for other programs, made at the end of the run.
  const std::string ring = ReadFile(ring_.dir() / "pubring.pgp");
  const size_t eveKey = ring.find(second);
  ASSERT_NE(eveKey, std::string::npos);
  EXPECT_LT(ring.find(first), eveKey);
}

INSTANTIATE_TEST_SUITE_P(Answers, PrimaryUserId,
                         testing::Values(PrimaryCase{"no_keeps_the_old", "n", false},
                                         PrimaryCase{"yes_makes_the_new", "y", true}),
                         [](const auto& row) { return std::string(row.param.name); });

// -krs asks about each signature of the user ID and removes those chosen;
// the key's own signature of its user ID stays.
struct SignatureCase {
  const char* name;
  std::string answer;
  int exitCode;
  bool certificationLeft;
};

class RemoveSignatures : public KeyCommands, public testing::WithParamInterface<SignatureCase> {};

TEST_P(RemoveSignatures, AsksPerSignature) {
  const SignatureCase& c = GetParam();
  signBobAsEve();
  TerminalSession pgp = session({"-krs", "bob"});
  EXPECT_EQ(converse(pgp, {{"Remove this signature (y/N)? ", c.answer}}), c.exitCode) << shown_;
  EXPECT_TRUE(has(shown_, "(the key's own signature of this user ID is kept)")) << shown_;
  const std::string sigs = ring_.gpg({"--with-colons", "--list-sigs", "bob@example.org"}).out;
  EXPECT_EQ(has(sigs, eveId), c.certificationLeft) << sigs;
  EXPECT_TRUE(has(sigs, "Bob Example <bob@example.org>"));
}

INSTANTIATE_TEST_SUITE_P(Answers, RemoveSignatures,
                         testing::Values(SignatureCase{"remove", "y", 0, false},
                                         SignatureCase{"keep", "n", 19, true}),
                         [](const auto& row) { return std::string(row.param.name); });

// -ks asks for the signing key's pass phrase on the terminal whatever -z or
// PGPPASS holds (here a wrong one, which is never tried).
struct GivenCase {
  const char* name;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
};

class SigningWithGivenPassPhrase : public KeyCommands,
                                   public testing::WithParamInterface<GivenCase> {};

TEST_P(SigningWithGivenPassPhrase, IsTypedAtTheTerminal) {
  const GivenCase& c = GetParam();
  std::vector<std::string> args = {"-ks", "bob", "-u", "eve", "+force"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  TerminalSession signing = session(args, c.env);
  EXPECT_EQ(converse(signing, {{"Enter pass phrase: ", evePass}}), 0) << shown_;
  EXPECT_FALSE(has(shown_, "Bad pass phrase")) << shown_;
  EXPECT_TRUE(has(ring_.gpg({"--with-colons", "--list-sigs", "bob@example.org"}).out, eveId));
}

INSTANTIATE_TEST_SUITE_P(
    Sources, SigningWithGivenPassPhrase,
    testing::Values(GivenCase{"pgppass", {}, {{"PGPPASS", "not eve's pass"}}},
                    GivenCase{"z_option", {"-z", "not eve's pass"}, {}},
                    GivenCase{"both_right", {"-z", evePass}, {{"PGPPASS", evePass}}}),
    [](const auto& row) { return std::string(row.param.name); });

// -ks asks for the pass phrase each time, even while gpg's agent would
// still hold it: a wrong one is refused.
TEST(KeySigning, AsksThePassPhraseEveryTime) {
  GnuPGHome caching("/tmp/pgp caching ring Ærø-XXXXXX");
  spit(caching.dir() / "gpg-agent.conf", "allow-loopback-pinentry\n");
  caching.makeKey(eveId, evePass);
  caching.makeCarolWithTwoUserIds();
  spit(caching.dir() / "bob.asc",
       AliceAndBob::home->gpg({"--armor", "--export", "bob@example.org"}).out);
  ASSERT_EQ(caching.gpg({"--import", (caching.dir() / "bob.asc").string()}).exitCode, 0);
  const std::map<std::string, std::string> env = {{"PGPPATH", caching.dir().string()}};
  TerminalSession first({PGP_PROGRAM, "-ks", "bob", "-u", "eve"}, env, caching.dir());
  ASSERT_TRUE(first.shows("Are you sure you want to sign this key (y/N)? "));
  first.type("y\n");
  ASSERT_TRUE(first.shows("Enter pass phrase: "));
  first.type(evePass + "\n");
  EXPECT_EQ(first.finish(), 0);
  TerminalSession second({PGP_PROGRAM, "-ks", "carol", "-u", "eve"}, env, caching.dir());
  ASSERT_TRUE(second.shows("Are you sure you want to sign this key (y/N)? "));
  second.type("y\n");
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(second.shows("Enter pass phrase: ")) << "try " << i;
    second.type("not the pass phrase\n");
  }
  EXPECT_EQ(second.finish(), 18);
}

// -ka asks PGP's questions about the keys it added: whether to trust a key
// of one's own ultimately, whether to certify others' keys not yet valid;
// +force and +batchmode ask nothing and change nothing more.
struct AddCase {
  const char* name;
  std::string file;  // Alice's public key, or her secret key too
  std::vector<std::string> settings;
  std::vector<std::pair<std::string, std::string>> dialogue;
  bool certified;  // Alice's key signed by Eve afterwards
  bool ultimate;   // Alice's key ultimately trusted afterwards
};

const std::string alicePublic = "Alice Schlüssel.asc";
const std::string aliceSecret = "Alice geheim ä.asc";
const std::string certifyAny = "Do you want to certify any of them yourself (y/N)? ";
const std::string certifyThis = "Do you want to certify this key with your own key (y/N)? ";
const std::string trustOwn =
    "Do you want to trust it ultimately, as PGP trusts your own keys (y/N)? ";

class AddOnTerminal : public KeyCommands, public testing::WithParamInterface<AddCase> {};

TEST_P(AddOnTerminal, AsksAboutTheAddedKeys) {
  const AddCase& c = GetParam();
  const GnuPGHome& alice = *AliceAndBob::home;
  spit(work_ / alicePublic, alice.gpg({"--armor", "--export", "alice@example.org"}).out);
  spit(work_ / aliceSecret, alice
                                .gpg({"--pinentry-mode", "loopback", "--passphrase", alicePass,
                                      "--armor", "--export-secret-keys", "alice@example.org"})
                                .out);
  std::vector<std::string> args = {"-ka", c.file, "-u", "eve"};
  args.insert(args.end(), c.settings.begin(), c.settings.end());
  TerminalSession pgp = session(args);
  EXPECT_EQ(converse(pgp, c.dialogue), 0) << shown_;
  EXPECT_TRUE(has(shown_, "added to key ring")) << shown_;
  if (c.dialogue.empty()) {
    EXPECT_FALSE(has(shown_, "(y/N)?")) << shown_;
  }
  const std::string sigs = ring_.gpg({"--with-colons", "--list-sigs", "alice@example.org"}).out;
  EXPECT_TRUE(has(sigs, "Alice Example <alice@example.org>")) << sigs;
  EXPECT_EQ(has(sigs, eveId), c.certified) << sigs;
  EXPECT_EQ(has(ring_.gpg({"--export-ownertrust"}).out, AliceAndBob::aliceId + ":6:"), c.ultimate);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AddOnTerminal,
    testing::Values(
        AddCase{"certify_the_new_key",
                alicePublic,
                {},
                {{certifyAny, "y"}, {certifyThis, "y"}, {keyPhrase, evePass}},
                true,
                false},
        AddCase{"certify_none", alicePublic, {}, {{certifyAny, ""}}, false, false},
        AddCase{"certify_any_but_not_this_one",
                alicePublic,
                {},
                {{certifyAny, "y"}, {certifyThis, "n"}},
                false,
                false},
        AddCase{"force_asks_nothing", alicePublic, forced, {}, false, false},
        AddCase{"batchmode_asks_nothing", alicePublic, {"+batchmode"}, {}, false, false},
        AddCase{"own_key_trusted_ultimately", aliceSecret, {}, {{trustOwn, "y"}}, false, true},
        AddCase{"own_key_left_as_it_was", aliceSecret, {}, {{trustOwn, "n"}}, false, false},
        AddCase{"own_key_with_force", aliceSecret, forced, {}, false, false}),
    [](const auto& row) { return std::string(row.param.name); });

// Key files of Alice's and Bob's keys: Alice's alone, and both in one file
// of two armour blocks.
const std::string aliceAndBob = "Alice und Bob ü.asc";

void writeKeyFiles(const fs::path& work) {
  const GnuPGHome& keys = *AliceAndBob::home;
  const std::string alice = keys.gpg({"--armor", "--export", "alice@example.org"}).out;
  spit(work / alicePublic, alice);
  spit(work / aliceAndBob, alice + keys.gpg({"--armor", "--export", "bob@example.org"}).out);
}

// -f with the key commands: -kxf writes the key to standard output, -kaf
// adds the keys read from standard input, -kvf lists them without adding
// them; the key commands that read no key file say that -f is ignored.
struct FilterKeyCase {
  const char* name;
  std::vector<std::string> args;
  std::string input;  // a file of the work directory on standard input; "" none
  int exitCode;
  std::string shown;  // on standard output
  std::string said;   // on standard error
  bool aliceAdded;    // to GnuPG's own key ring
  std::string ring;   // a key ring made in the work directory, holding Alice
};

class FilterKeyCommands : public KeyCommands, public testing::WithParamInterface<FilterKeyCase> {};

TEST_P(FilterKeyCommands, UseStandardInputAndOutput) {
  const FilterKeyCase& c = GetParam();
  writeKeyFiles(work_);
  const Outcome outcome = pgp(c.args, {}, c.input.empty() ? "/dev/null" : work_ / c.input);
  EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
  EXPECT_TRUE(has(outcome.out, c.shown)) << outcome.out;
  EXPECT_TRUE(has(outcome.err, c.said)) << outcome.err;
  EXPECT_EQ(has(ring_.colons("--list-keys"), "alice@example.org"), c.aliceAdded);
  if (!c.ring.empty()) {
    const Outcome listed = ring_.gpg({"--no-default-keyring", "--keyring",
                                      (work_ / c.ring).string(), "--with-colons", "--list-keys"});
    EXPECT_TRUE(has(listed.out, "alice@example.org")) << listed.out << listed.err;
  }
  if (c.shown.rfind("-----BEGIN PGP PUBLIC KEY BLOCK-----", 0) == 0) {
    spit(work_ / "extracted", outcome.out);
    const Outcome read = ring_.gpg({"--with-colons", "--import-options", "show-only", "--import",
                                    (work_ / "extracted").string()});
    EXPECT_TRUE(has(read.out, eveId)) << read.out << read.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, FilterKeyCommands,
    testing::Values(
        FilterKeyCase{"extract_to_standard_output",
                      {"-kxaf", "eve"},
                      "",
                      0,
                      "-----BEGIN PGP PUBLIC KEY BLOCK-----",
                      "Key extracted to standard output.",
                      false,
                      ""},
        FilterKeyCase{"extract_with_f_apart",
                      {"-kx", "-fa", "eve", "pubring.pgp"},
                      "",
                      0,
                      "-----BEGIN PGP PUBLIC KEY BLOCK-----",
                      "",
                      false,
                      ""},
        FilterKeyCase{
            "extract_unknown_key", {"-kxf", "nobody"}, "", 11, "", "not found", false, ""},
        FilterKeyCase{"add_from_standard_input", {"-kaf"}, alicePublic, 0, "", "added", true, ""},
        FilterKeyCase{"add_to_ring_named",
                      {"-kaf", "Neuer Ring ä"},
                      alicePublic,
                      0,
                      "",
                      "added",
                      false,
                      "Neuer Ring ä.pgp"},
        FilterKeyCase{"add_nothing_readable", {"-kaf"}, "note.txt", 12, "", "", false, ""},
        FilterKeyCase{"view_standard_input",
                      {"-kvf"},
                      aliceAndBob,
                      0,
                      "Key ring: 'standard input'",
                      "",
                      false,
                      ""},
        FilterKeyCase{"view_matching_with_fingerprints",
                      {"-kvcf", "alice"},
                      aliceAndBob,
                      0,
                      "1 matching key found.",
                      "",
                      false,
                      ""},
        FilterKeyCase{
            "view_with_signatures", {"-kvvf", "bob"}, aliceAndBob, 0, "\nsig ", "", false, ""},
        FilterKeyCase{"view_and_ring_refused",
                      {"-kvf", "", "pubring.pgp"},
                      aliceAndBob,
                      5,
                      "",
                      "no key ring",
                      false,
                      ""},
        FilterKeyCase{"ignored_by_removal",
                      {"-krf", "bob", "+force", "+batchmode"},
                      "",
                      0,
                      "",
                      "-f (filter mode) is ignored",
                      false,
                      ""}),
    [](const auto& row) { return std::string(row.param.name); });

// +interactive: each key of a key file is shown and asked about before it
// is added, and only those answered yes are added, by -ka and by "pgp
// keyfile"; +force answers yes, +batchmode asks nothing and adds nothing.
struct InteractiveCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> dialogue;
  int exitCode;
  bool aliceAdded, bobAdded;
};

const std::string addThisKey = "Do you want to add this key to keyring '";

class InteractiveAdd : public KeyCommands, public testing::WithParamInterface<InteractiveCase> {};

TEST_P(InteractiveAdd, AsksAboutEachKey) {
  const InteractiveCase& c = GetParam();
  writeKeyFiles(work_);
  ASSERT_EQ(ring_.gpg({"--batch", "--yes", "--delete-keys", AliceAndBob::bobId}).exitCode, 0);
  std::vector<std::string> args = c.args;
  args.push_back("+interactive");
  TerminalSession pgp = session(args);
  EXPECT_EQ(converse(pgp, c.dialogue), c.exitCode) << shown_;
  const std::string listing = ring_.colons("--list-keys");
  EXPECT_EQ(has(listing, "alice@example.org"), c.aliceAdded) << listing;
  EXPECT_EQ(has(listing, "bob@example.org"), c.bobAdded) << listing;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, InteractiveAdd,
    testing::Values(
        InteractiveCase{"first_of_two",
                        {"-ka", aliceAndBob},
                        {{addThisKey, "y"}, {addThisKey, "n"}, {certifyAny, ""}},
                        0,
                        true,
                        false},
        InteractiveCase{"second_of_two",
                        {"-ka", aliceAndBob},
                        {{addThisKey, "n"}, {addThisKey, "y"}, {certifyAny, ""}},
                        0,
                        false,
                        true},
        InteractiveCase{
            "none", {"-ka", aliceAndBob}, {{addThisKey, ""}, {addThisKey, "n"}}, 0, false, false},
        InteractiveCase{"key_file_given_alone",
                        {aliceAndBob},
                        {{"Do you want to add this keyfile to keyring", "y"},
                         {addThisKey, "n"},
                         {addThisKey, "y"}},
                        0,
                        false,
                        true},
        InteractiveCase{"force_adds_each", {"-ka", aliceAndBob, "+force"}, {}, 0, true, true},
        InteractiveCase{
            "batchmode_adds_none", {"-ka", aliceAndBob, "+batchmode"}, {}, 4, false, false}),
    [](const auto& row) { return std::string(row.param.name); });

// +charset: GnuPG's own messages (shown with +verbose=2) name Eve in the
// character set chosen; pgp's own lines keep the user ID as it is stored.
struct CharsetCase {
  const char* name;
  std::string setting;
  int exitCode;
  std::string gpgSays;  // "" none
};

class Charsets : public KeyCommands, public testing::WithParamInterface<CharsetCase> {};

TEST_P(Charsets, GnuPGsMessagesUseIt) {
  const CharsetCase& c = GetParam();
  ASSERT_EQ(pgp({"-s", "note.txt", "-u", "eve", "+batchmode", "-z", evePass}).exitCode, 0);
  const Outcome checked = pgp({"note.pgp", "-o", "back.txt", "+verbose=2", c.setting});
  EXPECT_EQ(checked.exitCode, c.exitCode) << checked.err;
  if (c.gpgSays.empty()) return;
  EXPECT_TRUE(has(checked.err, "gpg: Good signature from \"" + c.gpgSays)) << checked.err;
  EXPECT_TRUE(has(checked.err, "Good signature from user \"" + eveId)) << checked.err;
  EXPECT_EQ(ReadFile(work_ / "back.txt"), plainText);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, Charsets,
    testing::Values(CharsetCase{"latin1", "+charset=latin1", 0, "Eve \xc6r\xf8 <"},
                    CharsetCase{"noconv", "+charset=noconv", 0, "Eve \xc3\x86r\xc3\xb8 <"},
                    CharsetCase{"unknown_refused", "+charset=ebcdic", 5, ""}),
    [](const auto& row) { return std::string(row.param.name); });

// Listings and messages of the key commands.
struct ListingCase {
  const char* name;
  std::vector<std::string> args;
  std::string shown;  // on standard output
  std::string said;   // on standard error
};

class KeyListings : public KeyCommands, public testing::WithParamInterface<ListingCase> {};

TEST_P(KeyListings, ShowWhatPgpShowed) {
  const ListingCase& c = GetParam();
  signBobAsEve();
  ASSERT_EQ(pgp({"-kd", "bob", "+force", "+batchmode"}).exitCode, 0);  // disabled
  const Outcome outcome = pgp(c.args);
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_TRUE(has(outcome.out, c.shown)) << outcome.out;
  EXPECT_TRUE(has(outcome.err, c.said)) << outcome.err;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, KeyListings,
    testing::Values(
        ListingCase{"signatures_with_kvv", {"-kvv", "bob"}, eveId, ""},
        ListingCase{
            "trust_summary_with_kc", {"-kc"}, "\n  KeyID    Trust     Validity  User ID\n", ""},
        ListingCase{"own_key_in_the_summary", {"-kc", "eve"}, " ultimate  complete  " + eveId, ""},
        ListingCase{"key_usage", {"-k"}, "pgp -krs userid [keyring]", ""},
        ListingCase{"disabled_key_flagged",
                    {"-kd", "bob", "+force", "+batchmode"},
                    "",
                    "This key is disabled."},
        ListingCase{"disabled_key_listed", {"-kv", "bob"}, "pub@", ""}),
    [](const auto& row) { return std::string(row.param.name); });

// A good signature by a key the user disabled (-kd) warns, as PGP 2.6
// did, whether pgp reads gpg's trust database itself or, with gpg's
// options naming the trust database, asks gpg's listing.
struct DisabledSignerCase {
  const char* name;
  bool disabled;
  std::string gpgConf;  // the home's gpg.conf
};

void PrintTo(const DisabledSignerCase& c, std::ostream* os) { *os << c.name; }

class DisabledSigner : public KeyCommands,
                       public testing::WithParamInterface<DisabledSignerCase> {};

TEST_P(DisabledSigner, WarnsOnlyForADisabledKey) {
  const DisabledSignerCase& c = GetParam();
  ASSERT_EQ(AliceAndBob::home
                ->gpg({"--pinentry-mode", "loopback", "--passphrase", bobPass, "-u",
                       "bob@example.org", "-o", (work_ / "note.sig").string(), "--detach-sign",
                       (work_ / "note.txt").string()})
                .exitCode,
            0);
  if (c.disabled) {
    ASSERT_EQ(pgp({"-kd", "bob", "+force", "+batchmode"}).exitCode, 0);
  }
  std::string conf = c.gpgConf;
  if (const size_t at = conf.find("HOME"); at != std::string::npos)
    conf.replace(at, 4, ring_.dir().string());
  spit(ring_.dir() / "gpg.conf", conf);
  const Outcome checked = pgp({"note.sig", "note.txt", "+batchmode"});
  EXPECT_EQ(checked.exitCode, 0) << checked.err;
  EXPECT_TRUE(has(checked.err, "Good signature from user \"Bob Example <bob@example.org>\"."))
      << checked.err;
  const std::string warning = "WARNING:  The key that made this signature (" +
                              AliceAndBob::bobId.substr(8) + ") is disabled.";
  EXPECT_EQ(has(checked.err, warning), c.disabled) << checked.err;
}

INSTANTIATE_TEST_SUITE_P(
    Verification, DisabledSigner,
    testing::Values(DisabledSignerCase{"disabled_from_the_trust_database", true, ""},
                    DisabledSignerCase{"enabled_from_the_trust_database", false, ""},
                    DisabledSignerCase{"disabled_from_gpgs_listing", true,
                                       "trustdb-name HOME/trustdb.gpg\n"}),
    [](const auto& row) { return std::string(row.param.name); });

// Where a pass phrase must not be found while pgp works: pgp's own
// environment and command line, and the environment of the gpg it starts.
std::string procFile(pid_t pid, const char* what) {
  return ReadFile("/proc/" + std::to_string(pid) + "/" + what);
}

TEST_F(KeyCommands, PassPhraseIsNotLeftInTheEnvironmentOrCommandLine) {
  const std::string phrase = "pass phrase seen nowhere";
  TerminalSession pgp = session({"-kr", "bob", "-z", phrase}, {{"PGPPASS", phrase}});
  ASSERT_TRUE(pgp.shows("Are you sure you want this key removed (y/N)? "));
  const std::string environ = procFile(pgp.pid(), "environ");
  const std::string cmdline = procFile(pgp.pid(), "cmdline");
  if (environ.empty()) GTEST_SKIP() << "pgp's /proc files cannot be read here";
  EXPECT_FALSE(has(environ, phrase));
  EXPECT_FALSE(has(cmdline, phrase));
  EXPECT_TRUE(has(cmdline, "-kr"));
  pgp.type("n\n");
  EXPECT_EQ(pgp.finish(), 16);

  // gpg's environment, as a stand-in that records it sees it.
  const fs::path standIn = work_ / "gpg stand-in";
  spit(standIn, "#!/bin/sh\ntr '\\0' '\\n' < /proc/$$/environ > \"" + (work_ / "gpg env").string() +
                    "\"\nexec gpg \"$@\"\n");
  fs::permissions(standIn, fs::perms::owner_all);
  const Outcome signing =
      run({PGP_PROGRAM, "-s", "note.txt", "-u", "eve", "+batchmode"},
          env({{"PGPPASS", evePass}, {"PGP_GPG_PROGRAM", standIn.string()}}), work_);
  EXPECT_EQ(signing.exitCode, 0) << signing.err;
  const std::string gpgEnvironment = ReadFile(work_ / "gpg env");
  EXPECT_TRUE(has(gpgEnvironment, "PGPPATH=")) << gpgEnvironment;
  EXPECT_FALSE(has(gpgEnvironment, evePass));
}

}  // namespace
}  // namespace pgptest
