// Key lookup against real gpg: rings of many overlapping keys, unusable
// first matches, listings, extracting, adding and changing keys.

#include "pgp_test_support.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

namespace pgptest {
namespace {

// A key ring with many keys whose user IDs and key IDs overlap: a single-key
// command takes the first usable match in key ring order, as PGP 2.6 did,
// whatever narrower question pgp asks gpg.
struct Member {
  std::string fingerprint, keyId, encryptionKeyId;  // 40, 16 and 16 hex digits
};

// The keys of a ring, in key ring order.
std::vector<Member> membersOf(const GnuPGHome& ring) {
  std::vector<Member> members;
  std::istringstream listing(ring.colons("--list-keys"));
  for (std::string line; std::getline(listing, line);) {
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string field; std::getline(fields, field, ':');) f.push_back(field);
    if (f.size() > 4 && f[0] == "pub") members.push_back({"", f[4], ""});
    if (f.size() > 9 && f[0] == "fpr" && members.back().fingerprint.empty())
      members.back().fingerprint = f[9];
    if (f.size() > 4 && f[0] == "sub") members.back().encryptionKeyId = f[4];
  }
  return members;
}

// gpg set to read other key rings too (so that pgp leaves the search to
// gpg), or not.
void searchedByGpg(const GnuPGHome& ring, bool yes) {
  if (yes)
    spit(ring.dir() / "gpg.conf", "no-default-keyring\nkeyring pubring.kbx\n");
  else
    fs::remove(ring.dir() / "gpg.conf");
}

// Both ways pgp finds them: reading the key store itself, and, when gpg is
// set to read other key rings too, through gpg's own search.
class ManyKeys : public PgpCommands, public testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    PgpCommands::SetUp();
    searchedByGpg(*ring_, GetParam());
  }
  static void SetUpTestSuite() {
    ring_ = new GnuPGHome;
    std::string parameters;
    for (int i = 0; i < 12; ++i)
      parameters +=
          "Key-Type: eddsa\nKey-Curve: ed25519\nKey-Usage: sign\nSubkey-Type: ecdh\n"
          "Subkey-Curve: cv25519\nSubkey-Usage: encrypt\nName-Real: Member " +
          std::to_string(i) + "\nName-Email: member" + std::to_string(i) +
          "@example.org\nExpire-Date: 0\n%no-protection\n%commit\n";
    spit(ring_->dir() / "keys.params", parameters);
    ASSERT_EQ(ring_->gpg({"--generate-key", (ring_->dir() / "keys.params").string()}).exitCode, 0);
    members_ = membersOf(*ring_);
    ASSERT_EQ(members_.size(), 12u);
  }
  static void TearDownTestSuite() {
    delete ring_;
    members_.clear();
  }
  Outcome pgpOnRing(std::vector<std::string> args) const {
    args.insert(args.begin(), PGP_PROGRAM);
    return run(args, {{"PGPPATH", ring_->dir().string()}}, work_);
  }
  // The member whose key a -kx file holds.
  int extracted(const std::string& file) const {
    const std::string shown =
        ring_->gpg({"--with-colons", "--show-keys", (work_ / file).string()}).out;
    for (size_t i = 0; i < members_.size(); ++i)
      if (has(shown, "fpr:::::::::" + members_[i].fingerprint + ":")) return static_cast<int>(i);
    return -1;
  }
  // The member a -e file is encrypted for.
  int recipient(const std::string& file) const {
    const std::string packets = ring_->gpg({"--list-packets", (work_ / file).string()}).out;
    for (size_t i = 0; i < members_.size(); ++i)
      if (has(packets, "keyid " + members_[i].encryptionKeyId)) return static_cast<int>(i);
    return -1;
  }
  // The shortest run of hex digits that two or more key IDs hold: their first.
  static std::pair<std::string, int> sharedFragment() {
    for (size_t length = 2; length <= 4; ++length)
      for (size_t i = 0; i < members_.size(); ++i)
        for (size_t at = 8; at + length <= 16; ++at) {
          const std::string fragment = members_[i].keyId.substr(at, length);
          int holders = 0, first = -1;
          for (size_t j = 0; j < members_.size(); ++j)
            if (members_[j].keyId.substr(8).find(fragment) != std::string::npos) {
              if (first < 0) first = static_cast<int>(j);
              ++holders;
            }
          if (holders >= 2) return {fragment, first};
        }
    return {"", -1};
  }
  static inline GnuPGHome* ring_ = nullptr;
  static inline std::vector<Member> members_;
};

TEST_P(ManyKeys, SingleKeyCommandsTakeTheFirstMatch) {
  struct Case {
    const char* name;
    std::string pattern;
    int first;
  };
  const auto [fragment, firstHolder] = sharedFragment();
  ASSERT_GE(firstHolder, 0) << "twelve key IDs always share two hex digits";
  const std::string middleSix = members_[7].keyId.substr(9, 6);
  for (const Case& c :
       {Case{"user_id_of_every_key", "example.org", 0},
        Case{"user_id_of_three_keys", "Member 1", 1},  // 1, 10, 11
        Case{"user_id_in_another_case", "MEMBER1", 1},
        Case{"key_id_fragment_of_several", "0x" + fragment, firstHolder},
        Case{"six_digits_inside_the_key_id", "0x" + middleSix, 7},
        Case{"seven_digits", "0x" + members_[5].keyId.substr(8, 7), 5},
        Case{"eight_digits_lower_case", "0x" + std::string(members_[3].keyId.substr(8)), 3}}) {
    std::string pattern = c.pattern;
    if (std::string(c.name) == "eight_digits_lower_case")
      std::transform(pattern.begin(), pattern.end(), pattern.begin(),
                     [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    const std::string file = std::string(c.name) + ".pgp";
    const Outcome result = pgpOnRing({"-kx", pattern, file});
    ASSERT_EQ(result.exitCode, 0) << c.name << result.err;
    EXPECT_EQ(extracted(file), c.first) << c.name << " (" << pattern << ")";
  }
  // -kv lists every key a fragment matches, in key ring order.
  const Outcome listed = pgpOnRing({"-kv", "0x" + fragment});
  int holders = 0;
  for (const Member& member : members_)
    if (member.keyId.substr(8).find(fragment) != std::string::npos) {
      ++holders;
      EXPECT_TRUE(has(listed.out, "/" + member.keyId.substr(8) + " ")) << listed.out;
    }
  EXPECT_TRUE(has(listed.out, std::to_string(holders) + " matching keys found.")) << listed.out;
}

TEST_P(ManyKeys, EncryptionTakesTheFirstUsableMatch) {
  const Outcome plain = pgpOnRing({"-e", "note.txt", "Member 1", "-o", "first.pgp"});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_EQ(recipient("first.pgp"), 1);
  const Outcome inside =
      pgpOnRing({"-e", "note.txt", "0x" + members_[9].keyId.substr(10, 6), "-o", "inside.pgp"});
  ASSERT_EQ(inside.exitCode, 0) << inside.err;
  EXPECT_EQ(recipient("inside.pgp"), 9);

  // Member 1 disabled: "Member 1" now means Member 10, the next usable match.
  ASSERT_EQ(ring_->gpg({"--edit-key", members_[1].fingerprint, "disable", "save"}).exitCode, 0);
  const Outcome skipped = pgpOnRing({"-e", "note.txt", "Member 1", "-o", "skipped.pgp"});
  ring_->gpg({"--edit-key", members_[1].fingerprint, "enable", "save"});
  ASSERT_EQ(skipped.exitCode, 0) << skipped.err;
  EXPECT_EQ(recipient("skipped.pgp"), 10);
}

INSTANTIATE_TEST_SUITE_P(Lookups, ManyKeys, testing::Values(false, true), [](const auto& row) {
  return std::string(row.param ? "through_gpg_search" : "key_store_read_directly");
});

// Keys of every kind a listing shows, listed from the key store read
// directly and through gpg's own listing: the two must be the same, line
// for line, whichever keys the key store alone can settle.
class AssortedKeys : public PgpCommands {
 protected:
  static void SetUpTestSuite() {
    ring_ = new GnuPGHome;
    const auto make = [](const std::string& userId, const std::string& algorithm,
                         const std::string& expiry, std::vector<std::string> extra = {}) {
      extra.insert(extra.end(), {"--pinentry-mode", "loopback", "--passphrase", "",
                                 "--quick-gen-key", userId, algorithm, "default", expiry});
      const Outcome made = ring_->gpg(extra);
      ASSERT_EQ(made.exitCode, 0) << userId << made.err;
    };
    const std::vector<std::string> in2020 = {"--faked-system-time", "20200101T000000"};
    make("Rsa Signer <rsa@example.org>", "rsa1024", "never");
    make("Dsa Signer", "dsa1024", "never");
    make("Nist P-256", "nistp256", "never");
    make("Brainpool", "brainpoolP384r1", "never");
    make("Secp", "secp256k1", "never");
    make("Ann <ann@example.org>", "ed25519", "2099-01-01");
    make("Expired 2020", "ed25519", "1d", in2020);
    make("Renewed 2020", "ed25519", "1d", in2020);
    make("Revoked", "ed25519", "never");
    make("Disabled", "ed25519", "never");
    keys_ = membersOf(*ring_);
    ASSERT_EQ(keys_.size(), 10u);
    const auto gpgOk = [](std::vector<std::string> args) {
      args.insert(args.begin(), {"--pinentry-mode", "loopback", "--passphrase", ""});
      const Outcome done = ring_->gpg(args);
      ASSERT_EQ(done.exitCode, 0) << args.back() << done.err;
    };
    const std::string& ann = keys_[5].fingerprint;
    gpgOk({"--quick-add-uid", ann, "Ann \x1b[31m: at \"work\" \xc3\xa9t\xc3\xa9"});
    gpgOk({"--quick-add-uid", ann, "Anne (old)"});
    gpgOk({"--quick-revoke-uid", ann, "Anne (old)"});
    // Renewed: its first self-signature, which expired in 2020, stays
    // beside the new one without expiry; gpg goes by the newer.
    const fs::path old = ring_->dir() / "renewed-2020.pgp";
    gpgOk({"--output", old.string(), "--export", keys_[7].fingerprint});
    gpgOk({"--quick-set-expire", keys_[7].fingerprint, "0"});
    gpgOk({"--import", old.string()});
    std::string revocation =
        ReadFile(ring_->dir() / "openpgp-revocs.d" / (keys_[8].fingerprint + ".rev"));
    revocation.erase(revocation.find(":-----BEGIN"), 1);
    spit(ring_->dir() / "revocation.asc", revocation);
    gpgOk({"--import", (ring_->dir() / "revocation.asc").string()});
    gpgOk({"--edit-key", keys_[9].fingerprint, "disable", "save"});
  }
  static void TearDownTestSuite() {
    delete ring_;
    keys_.clear();
  }
  Outcome pgpOnRing(std::vector<std::string> args, bool throughGpg) const {
    searchedByGpg(*ring_, throughGpg);
    args.insert(args.begin(), PGP_PROGRAM);
    Outcome outcome = run(args, {{"PGPPATH", ring_->dir().string()}}, work_);
    searchedByGpg(*ring_, false);
    return outcome;
  }
  static inline GnuPGHome* ring_ = nullptr;
  static inline std::vector<Member> keys_;
};

TEST_F(AssortedKeys, ListingFromTheKeyStoreIsGpgsListing) {
  for (const std::vector<std::string>& command : {std::vector<std::string>{"-kv"},
                                                  {"-kvc"},
                                                  {"-kv", "ANN"},
                                                  {"-kv", "2020"},
                                                  {"-kv", "0x" + keys_[3].keyId.substr(9, 6)},
                                                  {"-kv", "nobody"}}) {
    const Outcome direct = pgpOnRing(command, false), throughGpg = pgpOnRing(command, true);
    EXPECT_EQ(direct.exitCode, throughGpg.exitCode) << command.back();
    EXPECT_EQ(direct.out, throughGpg.out) << command.back();
  }
  const std::string listed = pgpOnRing({"-kv"}, false).out;
  for (const char* expected :
       {"pub  1024/", " Rsa Signer <rsa@example.org>\n", "pub   256/", "pub   384/",
        " Ann <ann@example.org>\n", " Ann \\x1b[31m: at \"work\" \xc3\xa9t\xc3\xa9\n",
        " Anne (old)\n", " 2020/01/01 *** KEY EXPIRED ***\n", " 2020/01/01 Renewed 2020\n",
        "*** KEY REVOKED ***\n", "pub@  255/", "10 matching keys found.\n"})
    EXPECT_TRUE(has(listed, expected)) << expected << "\n" << listed;
}

// A key ring whose first matches cannot be used: "member 1" selects a
// revoked key, an expired one and a disabled one before two usable keys,
// and key ID fragments of the unusable keys are held by usable ones too.
class UnusableFirstMatches : public PgpCommands, public testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    PgpCommands::SetUp();
    searchedByGpg(*ring_, GetParam());
  }
  static std::string parameters(const std::string& name, const std::string& expiry) {
    return "Key-Type: eddsa\nKey-Curve: ed25519\nKey-Usage: sign\nSubkey-Type: ecdh\n"
           "Subkey-Curve: cv25519\nSubkey-Usage: encrypt\nName-Real: " +
           name + "\nExpire-Date: " + expiry + "\n%no-protection\n%commit\n";
  }
  static void SetUpTestSuite() {
    ring_ = new GnuPGHome;
    const fs::path params = ring_->dir() / "keys.params";
    spit(params, parameters("Member 1 (revoked)", "0"));
    ASSERT_EQ(ring_->gpg({"--generate-key", params.string()}).exitCode, 0);
    // Made in 2020, expired a day later.
    spit(params, parameters("MEMBER 12 (expired)", "1d"));
    ASSERT_EQ(
        ring_->gpg({"--faked-system-time", "20200101T000000", "--generate-key", params.string()})
            .exitCode,
        0);
    spit(params, parameters("Member 13 (disabled)", "0") + parameters("mémber 14", "0") +
                     parameters("member 14 (usable)", "0") + parameters("Member 15", "0"));
    ASSERT_EQ(ring_->gpg({"--generate-key", params.string()}).exitCode, 0);
    keys_ = membersOf(*ring_);
    ASSERT_EQ(keys_.size(), 6u);
    // The revocation gpg made with the key, imported.
    std::string revocation =
        ReadFile(ring_->dir() / "openpgp-revocs.d" / (keys_[0].fingerprint + ".rev"));
    revocation.erase(revocation.find(":-----BEGIN"), 1);
    spit(ring_->dir() / "revocation.asc", revocation);
    ASSERT_EQ(ring_->gpg({"--import", (ring_->dir() / "revocation.asc").string()}).exitCode, 0);
    ASSERT_EQ(ring_->gpg({"--edit-key", keys_[2].fingerprint, "disable", "save"}).exitCode, 0);
  }
  static void TearDownTestSuite() {
    delete ring_;
    keys_.clear();
  }
  // The first usable key (4 on) whose 8-digit key ID holds a fragment of
  // the unusable key's: PGP 2.6's choice for that fragment.
  static std::pair<std::string, int> fragmentOf(int unusable) {
    for (size_t length = 1; length <= 3; ++length)
      for (size_t at = 8; at + length <= 16; ++at) {
        const std::string fragment = keys_[unusable].keyId.substr(at, length);
        for (size_t j = 3; j < keys_.size(); ++j)
          if (keys_[j].keyId.substr(8).find(fragment) != std::string::npos)
            return {fragment, static_cast<int>(j)};
      }
    return {"", -1};
  }
  Outcome pgpOnRing(std::vector<std::string> args) const {
    args.insert(args.begin(), PGP_PROGRAM);
    return run(args, {{"PGPPATH", ring_->dir().string()}}, work_);
  }
  // The key (index) whose encryption subkey, or whose primary key for a
  // signature, a file's packets name.
  int named(const std::string& file) const {
    const std::string packets = ring_->gpg({"--list-packets", (work_ / file).string()}).out;
    for (size_t i = 0; i < keys_.size(); ++i)
      if (has(packets, "keyid " + keys_[i].encryptionKeyId) ||
          has(packets, "keyid " + keys_[i].keyId))
        return static_cast<int>(i);
    return -1;
  }
  static inline GnuPGHome* ring_ = nullptr;
  static inline std::vector<Member> keys_;
};

TEST_P(UnusableFirstMatches, EncryptionAndSigningTakeTheFirstUsableKey) {
  struct Case {
    std::string name;
    std::vector<std::string> args;  // after the file; the output is NAME.pgp
    int key;                        // the key used; -1: none, and nothing written
    std::string refusal = {};       // then what pgp says
  };
  std::vector<Case> cases = {
      // "mémber 14" is not "member 1": only ASCII letters match without regard to case.
      {"user_id_after_revoked_expired_disabled", {"-e", "mEmBeR 1"}, 4},
      {"signer_after_revoked_expired_disabled", {"-s", "-u", "MEMBER 1"}, 4},
      {"signed_and_encrypted", {"-es", "member 1", "-u", "member 1"}, 4},
      {"user_id_of_the_revoked_key_alone", {"-e", "(revoked)"}, -1, "has been revoked."},
      {"key_id_of_the_expired_key_alone",
       {"-e", "0x" + keys_[1].keyId.substr(8)},
       -1,
       "has expired."},
      {"user_id_of_the_disabled_key_alone", {"-e", "disabled"}, -1, "is disabled."},
      // The key IDs the recipient picker writes; gpg's own search, which
      // also finds a key by its subkeys' IDs, never decides.
      {"key_id_of_a_usable_key", {"-e", "0x" + keys_[4].keyId.substr(8)}, 4},
      {"key_id_of_the_revoked_key",
       {"-e", "0x" + keys_[0].keyId.substr(8)},
       -1,
       "has been revoked."},
      {"key_id_of_the_disabled_key", {"-e", "0x" + keys_[2].keyId.substr(8)}, -1, "is disabled."},
      {"key_id_of_an_encryption_subkey",
       {"-e", "0x" + keys_[4].encryptionKeyId.substr(8)},
       -1,
       "not found in key ring"},
  };
  for (int unusable : {0, 1, 2})
    if (const auto [fragment, first] = fragmentOf(unusable); first >= 0)
      cases.push_back(
          {"fragment_of_key_" + std::to_string(unusable), {"-e", "0x" + fragment}, first});
  for (const Case& c : cases) {
    std::vector<std::string> args = {c.args[0], "note.txt"};
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    args.insert(args.end(), {"+batchmode", "-o", c.name + ".pgp"});
    const Outcome result = pgpOnRing(args);
    if (c.key < 0) {
      EXPECT_NE(result.exitCode, 0) << c.name << result.err;
      EXPECT_TRUE(has(result.err, c.refusal)) << c.name << result.err;
      EXPECT_FALSE(fs::exists(work_ / (c.name + ".pgp"))) << c.name;
      continue;
    }
    ASSERT_EQ(result.exitCode, 0) << c.name << result.err;
    EXPECT_EQ(named(c.name + ".pgp"), c.key) << c.name;
  }
}

// gpg starts on the key ID as typed while pgp reads the key store; its
// result stands only when it is what PGP's rule chose. Here gpg's own search
// takes the ID for another key, as it does when another key's subkey has
// that ID: pgp must notice and encrypt for the key that the ID names.
TEST_P(UnusableFirstMatches, KeyIdThatGpgFindsElsewhereStillMeansItsKey) {
  const fs::path elsewhere = work_ / "gpg finding élsewhere";
  spit(elsewhere,
       "#!/bin/sh\ncase \" $* \" in *\" --encrypt \"*) ;; *) exec gpg \"$@\" ;; esac\n"
       "for arg do\n  shift\n  [ \"$arg\" = 0x" +
           keys_[4].keyId.substr(8) + " ] && arg=" + keys_[5].fingerprint +
           "\n  set -- \"$@\" \"$arg\"\ndone\nexec gpg \"$@\"\n");
  fs::permissions(elsewhere, fs::perms::owner_all);
  // Into a file, and to standard output, which cannot take back what a
  // first try wrote: it must get one message, for the key named.
  for (const std::string output : {"elsewhere.pgp", "-"}) {
    const Outcome result =
        run({PGP_PROGRAM, "-e", "note.txt", "0x" + keys_[4].keyId.substr(8), "+batchmode", "-o",
             output},
            {{"PGPPATH", ring_->dir().string()}, {"PGP_GPG_PROGRAM", elsewhere.string()}}, work_);
    ASSERT_EQ(result.exitCode, 0) << output << result.err;
    if (output == "-") spit(work_ / "standard output.pgp", result.out);
    const std::string packets =
        ring_
            ->gpg({"--list-packets",
                   (work_ / (output == "-" ? "standard output.pgp" : output)).string()})
            .out;
    EXPECT_TRUE(has(packets, "keyid " + keys_[4].encryptionKeyId)) << output << packets;
    EXPECT_FALSE(has(packets, "keyid " + keys_[5].encryptionKeyId)) << output << packets;
  }
}

TEST_P(UnusableFirstMatches, ListingMarksRevokedExpiredAndDisabledKeys) {
  const Outcome listed = pgpOnRing({"-kv"});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  const auto lineOf = [&listed](const Member& key) {
    const size_t at = listed.out.find("/" + key.keyId.substr(8) + " ");
    const size_t start = listed.out.rfind('\n', at) + 1;
    return at == std::string::npos ? std::string()
                                   : listed.out.substr(start, listed.out.find('\n', at) - start);
  };
  EXPECT_TRUE(has(lineOf(keys_[0]), "*** KEY REVOKED ***")) << listed.out;
  EXPECT_TRUE(
      has(listed.out, "*** KEY REVOKED ***\n" + std::string(30, ' ') + "Member 1 (revoked)\n"))
      << listed.out;
  EXPECT_TRUE(has(lineOf(keys_[1]), " 2020/01/01 *** KEY EXPIRED ***")) << listed.out;
  EXPECT_EQ(lineOf(keys_[2]).substr(0, 9), "pub@  255") << listed.out;
  EXPECT_TRUE(has(lineOf(keys_[2]), "Member 13 (disabled)")) << listed.out;
  EXPECT_EQ(lineOf(keys_[3]).substr(0, 9), "pub   255") << listed.out;
  EXPECT_TRUE(has(listed.out, "6 matching keys found.")) << listed.out;
}

INSTANTIATE_TEST_SUITE_P(Lookups, UnusableFirstMatches, testing::Values(false, true),
                         [](const auto& row) {
                           return std::string(row.param ? "through_gpg_search"
                                                        : "key_store_read_directly");
                         });

TEST_F(PgpCommands, ListingsInPgp26Format) {
  const Outcome all = pgp({"-kv"});
  ASSERT_EQ(all.exitCode, 0) << all.err;
  EXPECT_EQ(all.out, "\nKey ring: '" + (home_->dir() / "pubring.kbx").string() +
                         "'\n"
                         "Type bits/keyID    Date       User ID\n" +
                         listingLine(*home_, aliceId_, "Alice Example <alice@example.org>") +
                         listingLine(*home_, bobId_, "Bob Example <bob@example.org>") +
                         "2 matching keys found.\n");

  const Outcome byId = pgp({"-kv", "0x" + shortId(bobId_).substr(2, 4)});
  EXPECT_TRUE(has(byId.out, listingLine(*home_, bobId_, "Bob Example <bob@example.org>")));
  EXPECT_TRUE(has(byId.out, "1 matching key found.\n"));

  const Outcome fingerprint = pgp({"-kvc", "BOB"});
  EXPECT_TRUE(has(fingerprint.out, "          Key fingerprint = ")) << fingerprint.out;

  const Outcome check = pgp({"-kc", "alice"});
  EXPECT_TRUE(has(check.out, "sig!      " + shortId(aliceId_))) << check.out;
}

TEST_F(PgpCommands, ExtractAndAddKeys) {
  ASSERT_EQ(pgp({"-kxa", "bob", "bobkey"}).exitCode, 0);
  ASSERT_TRUE(fs::exists(work_ / "bobkey.asc"));
  ASSERT_EQ(pgp({"-kx", "0x" + shortId(aliceId_).substr(0, 6), "alicekey"}).exitCode, 0);
  ASSERT_TRUE(fs::exists(work_ / "alicekey.pgp"));

  GnuPGHome other;
  const std::map<std::string, std::string> otherEnv = {{"PGPPATH", other.dir().string()}};
  const Outcome added = run({PGP_PROGRAM, "-ka", "bobkey.asc"}, otherEnv, work_);
  ASSERT_EQ(added.exitCode, 0) << added.err;
  const Outcome listed = run({PGP_PROGRAM, "-kv"}, otherEnv, work_);
  EXPECT_TRUE(has(listed.out, "Bob Example <bob@example.org>\n1 matching key found.\n"))
      << listed.out;
}

TEST_F(PgpCommands, KeyChangesInAHomeOfTheirOwn) {
  GnuPGHome other;
  other.makeKey("Carol Example <carol@example.org>", "carol pass");
  ASSERT_EQ(pgp({"-kx", "bob", "bob.pgp"}).exitCode, 0);
  const std::map<std::string, std::string> env = {{"PGPPATH", other.dir().string()},
                                                  {"PGPPASS", "carol pass"}};
  ASSERT_EQ(run({PGP_PROGRAM, "-ka", "bob.pgp"}, env, work_).exitCode, 0);

  TerminalSession signing({PGP_PROGRAM, "-ks", "bob", "-u", "carol", "+force"}, env, work_);
  ASSERT_TRUE(signing.shows("Enter pass phrase: "));
  signing.type("carol pass\n");
  ASSERT_EQ(signing.finish(), 0);
  const Outcome sigs = run({PGP_PROGRAM, "-kc", "bob"}, env, work_);
  EXPECT_TRUE(has(sigs.out, "Carol Example")) << sigs.out;

  const Outcome disabled = run({PGP_PROGRAM, "-kd", "bob", "+force"}, env, work_);
  ASSERT_EQ(disabled.exitCode, 0) << disabled.err;
  EXPECT_TRUE(has(run({PGP_PROGRAM, "-kv", "bob"}, env, work_).out, "pub@  255/"));

  // Revoking one's own key is asked even under +force, on a terminal.
  TerminalSession revoking({PGP_PROGRAM, "-kd", "carol", "+force"}, env, work_);
  ASSERT_TRUE(revoking.shows("secret key compromise certificate (y/N)? "));
  revoking.type("y\n");
  ASSERT_EQ(revoking.finish(), 0);
  const std::string listing = run({PGP_PROGRAM, "-kv", "carol"}, env, work_).out;
  EXPECT_TRUE(has(listing, "*** KEY REVOKED ***\n                              Carol Example"))
      << listing;

  const Outcome removed = run({PGP_PROGRAM, "-kr", "bob", "+batchmode", "+force"}, env, work_);
  ASSERT_EQ(removed.exitCode, 0) << removed.err;
  EXPECT_TRUE(has(run({PGP_PROGRAM, "-kv"}, env, work_).out, "1 matching key found."));
}

}  // namespace
}  // namespace pgptest
