// pgp driven as mail programs drive PGP 2.6: mutt's own PGP 2.x commands
// (examples/pgp2.rc of its Debian package), expanded as mutt expands them and
// run through sh -c, with gpg checking every result; the key ring files
// mutt's ring reader (mutt_pgpring) lists keys from; the fingerprint shown
// before a key is certified. Folders and file names hold blanks, quotes and
// non-ASCII letters.

#include "pgp_test_support.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>

namespace pgptest {
namespace {

const fs::path muttCommands = "/usr/share/doc/mutt/examples/pgp2.rc";
const fs::path ringReader = "/usr/lib/mutt/mutt_pgpring";
const std::string daveId = "Dave Unvouched <dave@example.net>";
const std::string davePass = "dave pass";
const std::string aliceUid = "Alice Example <alice@example.org>";

// The commands of mutt's pgp2.rc: `set NAME="VALUE"` lines.
std::map<std::string, std::string> readMuttCommands() {
  std::map<std::string, std::string> commands;
  std::ifstream in(muttCommands);
  const std::regex line(R"re(^set (\w+)="(.*)"\s*$)re");
  std::smatch match;
  for (std::string text; std::getline(in, text);)
    if (std::regex_match(text, match, line)) commands[match[1]] = match[2];
  return commands;
}

// A file name as mutt puts it into a command: in single quotes, a quote or
// backquote in it closed, escaped and reopened.
std::string muttQuoted(const std::string& name) {
  std::string quoted = "'";
  for (char c : name)
    quoted += c == '\'' || c == '`' ? std::string("'\\") + c + "'" : std::string(1, c);
  return quoted + "'";
}

// A command template expanded as mutt expands it: %f %s %a %r, and the
// conditional %?p?TEXT? (TEXT only when a pass phrase is given).
std::string expand(const std::string& format, const std::map<char, std::string>& values) {
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 >= format.size()) {
      out += format[i];
      continue;
    }
    if (format[i + 1] == '?') {
      const char name = format[i + 2];
      const size_t end = format.find('?', i + 4);
      const auto value = values.find(name);
      if (value != values.end() && !value->second.empty())
        out += expand(format.substr(i + 4, end - i - 4), values);
      i = end;
      continue;
    }
    const auto value = values.find(format[i + 1]);
    if (value != values.end()) out += value->second;
    ++i;
  }
  return out;
}

class MailProgram : public testing::Test {
 protected:
  // Dave, whose key nobody certified, in a home of his own.
  static void SetUpTestSuite() {
    // An RSA key: mutt_pgpring reckons the key IDs of RSA, DSA and Elgamal keys only.
    dave_ = new GnuPGHome("/tmp/pgp d\xc3\xa4ve-XXXXXX");
    const Outcome made =
        dave_->gpg({"--pinentry-mode", "loopback", "--passphrase", davePass, "--quick-gen-key",
                    daveId, "rsa2048", "cert,sign,encr", "never"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }
  static void TearDownTestSuite() {
    delete dave_;
    dave_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(fs::exists(muttCommands)) << "mutt is not installed";
    commands_ = readMuttCommands();
    char pattern[] = "/tmp/pgp-mail-XXXXXX";
    root_ = mkdtemp(pattern);
    home_ = root_ / "PGP H\xc3\xb4me dir";
    work_ = root_ / "Mail f\xc3\xbcr J\xc3\xbcrgen";
    fs::create_directories(work_);
    // Alice's and Bob's keys, without the agent's sockets; Dave's public key.
    copyGnupgHome(AliceAndBob::home->dir(), home_);
    fs::permissions(home_, fs::perms::owner_all);
    spit(root_ / "dave.asc", dave_->gpg({"--armor", "--export", "dave@example.net"}).out);
    ASSERT_EQ(gpg({"--import", (root_ / "dave.asc").string()}).exitCode, 0);
    spit(work_ / body_, "Lieber J\xc3\xbcrgen,\nthe quick brown fox.\n");
  }
  void TearDown() override {
    run({"gpgconf", "--homedir", home_.string(), "--kill", "all"}, {}, "/");
    removeTree(root_);
  }

  Outcome gpg(std::vector<std::string> args, const std::string& pass = {}) const {
    args.insert(args.begin(), {"gpg", "--homedir", home_.string(), "--batch", "--status-fd", "1",
                               "--pinentry-mode", "loopback", "--passphrase", pass});
    return run(args, {}, work_);
  }
  // One of mutt's commands, expanded, through sh -c, with what mutt writes
  // into it first (the pass phrase and its line end, when one is needed).
  Outcome mutt(const std::string& name, const std::map<char, std::string>& values,
               const std::string& written = {}) const {
    EXPECT_TRUE(commands_.count(name)) << name;
    spit(root_ / "written by mutt", written);
    const std::string pgpDir = fs::path(PGP_PROGRAM).parent_path().string();
    return run({"sh", "-c", expand(commands_.at(name), values)},
               {{"PGPPATH", home_.string()}, {"PATH", pgpDir + ":/usr/bin:/bin"}}, work_,
               root_ / "written by mutt");
  }
  Outcome pgp(std::vector<std::string> args, std::map<std::string, std::string> env = {}) const {
    args.insert(args.begin(), PGP_PROGRAM);
    env.emplace("PGPPATH", home_.string());
    return run(args, env, work_);
  }
  std::string file(const std::string& name) const { return muttQuoted((work_ / name).string()); }
  std::string fingerprintOf(const std::string& who) const {
    const std::string listing = gpg({"--with-colons", "--list-keys", who}).out;
    const size_t fpr = listing.find("\nfpr:");
    return fpr == std::string::npos ? std::string() : listing.substr(fpr + 13, 40);
  }

  static inline GnuPGHome* dave_ = nullptr;
  std::map<std::string, std::string> commands_;
  fs::path root_, home_, work_;
  const std::string body_ = "J\xc3\xbcrgen's Brief.txt";
};

std::string goodSignatureBy(const std::string& userId) {
  return "Good signature from user \"" + userId + "\".\nSignature made ";
}
const std::string notCertified =
    "WARNING:  Because this public key is not certified with a trusted signature, it is not "
    "known with high confidence that this public key actually belongs to: \"" +
    daveId + "\".";

// At +verbose=0, as mutt runs pgp, the verdict on every kind of signed
// message is shown on standard error, where mutt looks for "Good signature";
// one by a key nobody certified says so.
TEST_F(MailProgram, ShowsTheSignatureVerdictAtVerboseZero) {
  const std::string body = (work_ / body_).string();
  const std::string sent = (work_ / "sent message.asc").string();
  ASSERT_EQ(gpg({"--armor", "--output", sent, "--local-user", "alice@example.org", "--recipient",
                 "bob@example.org", "--sign", "--encrypt", body},
                alicePass)
                .exitCode,
            0);
  ASSERT_EQ(gpg({"--armor", "--output", (work_ / "clear.asc").string(), "--local-user",
                 "alice@example.org", "--clearsign", body},
                alicePass)
                .exitCode,
            0);
  ASSERT_EQ(gpg({"--armor", "--output", (work_ / "signed.asc").string(), "--local-user",
                 "alice@example.org", "--sign", body},
                alicePass)
                .exitCode,
            0);
  ASSERT_EQ(gpg({"--armor", "--output", (work_ / "alice.sig").string(), "--local-user",
                 "alice@example.org", "--detach-sign", body},
                alicePass)
                .exitCode,
            0);
  for (const auto& [made, how] : {std::pair<std::string, std::string>{"dave.sig", "--detach-sign"},
                                  {"dave clear.asc", "--clearsign"}})
    ASSERT_EQ(dave_
                  ->gpg({"--pinentry-mode", "loopback", "--passphrase", davePass, "--armor",
                         "--output", (work_ / made).string(), how, body})
                  .exitCode,
              0);

  const struct {
    const char* name;
    std::string command;
    std::map<char, std::string> values;
    std::string written;
    std::string signer;
    bool certified = true;
  } cases[] = {
      {"signed_and_encrypted",
       "pgp_decrypt_command",
       {{'f', muttQuoted(sent)}},
       bobPass + "\n",
       aliceUid},
      {"signed_and_encrypted_inline",
       "pgp_decode_command",
       {{'f', muttQuoted(sent)}, {'p', "1"}},
       bobPass + "\n",
       aliceUid},
      {"clear_signed", "pgp_decode_command", {{'f', file("clear.asc")}}, "", aliceUid},
      {"signed", "pgp_decode_command", {{'f', file("signed.asc")}}, "", aliceUid},
      {"detached",
       "pgp_verify_command",
       {{'s', file("alice.sig")}, {'f', file(body_)}},
       "",
       aliceUid},
      {"detached_by_a_key_not_certified",
       "pgp_verify_command",
       {{'s', file("dave.sig")}, {'f', file(body_)}},
       "",
       daveId,
       false},
      {"clear_signed_by_a_key_not_certified",
       "pgp_decode_command",
       {{'f', file("dave clear.asc")}},
       "",
       daveId,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome result = mutt(c.command, c.values, c.written);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(has(result.err, goodSignatureBy(c.signer))) << result.err;
    EXPECT_EQ(has(result.err, notCertified), !c.certified) << result.err;
    if (c.command != "pgp_verify_command") {
      EXPECT_TRUE(has(result.out, "the quick brown fox.\n")) << result.out;
    }
  }
  // The front end's status line says it too: pgp's result line.
  const fs::path linePath = root_ / "result line";
  const int fd = ::open(linePath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);  // inherited
  ASSERT_GE(fd, 0);
  const Outcome stated =
      pgp({"+verbose=0", "dave.sig", body_}, {{"PGPRESULTFD", std::to_string(fd)}});
  ::close(fd);
  const std::string line = ReadFile(linePath);
  EXPECT_EQ(line.rfind("0 Good signature from user \"" + daveId + "\". Signature made ", 0), 0u)
      << line << stated.err;
  EXPECT_TRUE(has(line, notCertified)) << line;
}

// At +verbose=0 a failure names its cause, exits with PGP 2.6's code, and
// leaves nothing on standard output (no armour gpg began); a key block
// (an attached public key) is listed, not taken for a broken message.
TEST_F(MailProgram, NamesFailuresAndListsKeyBlocks) {
  const std::string body = (work_ / body_).string();
  ASSERT_EQ(gpg({"--armor", "--output", (work_ / "to bob.asc").string(), "--recipient",
                 "bob@example.org", "--encrypt", body})
                .exitCode,
            0);
  ASSERT_EQ(gpg({"--armor", "--output", (work_ / "to dave.asc").string(), "--trust-model", "always",
                 "--recipient", "dave@example.net", "--encrypt", body})
                .exitCode,
            0);
  const std::string bob = "0x" + AliceAndBob::bobId, alice = "0x" + AliceAndBob::aliceId;
  const struct {
    const char* name;
    std::string command;
    std::map<char, std::string> values;
    std::string written;
    int exitCode;
    std::string shown;
  } cases[] = {
      {"wrong_pass_phrase_decrypting",
       "pgp_decrypt_command",
       {{'f', file("to bob.asc")}},
       "not bob's pass phrase\n",
       31,
       "Error:  Bad pass phrase."},
      {"no_secret_key",
       "pgp_decode_command",
       {{'f', file("to dave.asc")}, {'p', "1"}},
       bobPass + "\n",
       31,
       "You do not have the secret key needed to decrypt this file."},
      {"wrong_pass_phrase_signing_and_encrypting",
       "pgp_encrypt_sign_command",
       {{'f', file(body_)}, {'a', alice}, {'r', bob}},
       "not alice's pass phrase\n",
       20,
       "Error:  Bad pass phrase."},
      {"wrong_pass_phrase_signing",
       "pgp_sign_command",
       {{'f', file(body_)}, {'a', alice}},
       "not alice's pass phrase\n",
       20,
       "Error:  Bad pass phrase."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome result = mutt(c.command, c.values, c.written);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_TRUE(has(result.err, c.shown)) << result.err;
    EXPECT_EQ(result.out, "");
  }

  const Outcome listed =
      mutt("pgp_decode_command", {{'f', muttQuoted((root_ / "dave.asc").string())}});
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_TRUE(has(listed.out, daveId)) << listed.out;
  EXPECT_TRUE(has(listed.out, "1 matching key found.")) << listed.out;
}

// What mutt sends is what gpg reads: signed by Alice, encrypted to Bob.
TEST_F(MailProgram, SignsAndEncryptsForGpg) {
  const std::string alice = "0x" + AliceAndBob::aliceId, bob = "0x" + AliceAndBob::bobId;
  const Outcome signature =
      mutt("pgp_sign_command", {{'f', file(body_)}, {'a', alice}}, alicePass + "\n");
  ASSERT_EQ(signature.exitCode, 0) << signature.err;
  spit(work_ / "body.sig", signature.out);
  const Outcome checked =
      gpg({"--verify", (work_ / "body.sig").string(), (work_ / body_).string()});
  EXPECT_TRUE(has(checked.out, "[GNUPG:] GOODSIG " + AliceAndBob::aliceId)) << checked.out;

  const Outcome sent = mutt("pgp_encrypt_sign_command",
                            {{'f', file(body_)}, {'a', alice}, {'r', bob}}, alicePass + "\n");
  ASSERT_EQ(sent.exitCode, 0) << sent.err;
  spit(work_ / "sent.asc", sent.out);
  const Outcome read = gpg({"--output", "-", "--decrypt", (work_ / "sent.asc").string()}, bobPass);
  EXPECT_TRUE(has(read.out, "the quick brown fox.")) << read.out;
  EXPECT_TRUE(has(read.out, "[GNUPG:] GOODSIG " + AliceAndBob::aliceId)) << read.out;
}

// mutt's key menu reads pubring.pgp and secring.pgp in PGPPATH: they list
// every key with its validity and your own secret keys, follow changes made
// by gpg directly at the next pgp run, and hold no secret key material.
TEST_F(MailProgram, KeepsTheRingFilesForRingReaders) {
  ASSERT_EQ(pgp({"-kv", "alice"}).exitCode, 0);
  const Outcome pub = run({ringReader.string(), "-2"}, {{"PGPPATH", home_.string()}}, work_);
  const std::string daveKeyId = fingerprintOf("dave@example.net").substr(24);
  EXPECT_TRUE(
      std::regex_search(pub.out, std::regex("pub:f:[^\n]*:Alice Example <alice@example.org>:")))
      << pub.out;
  EXPECT_TRUE(std::regex_search(pub.out, std::regex("pub:q:2048:1:" + daveKeyId +
                                                    ":[^\n]*:Dave Unvouched <dave@example.net>:")))
      << pub.out;
  const Outcome sec = run({ringReader.string(), "-s", "-2"}, {{"PGPPATH", home_.string()}}, work_);
  EXPECT_TRUE(
      std::regex_search(sec.out, std::regex("sec:u:[^\n]*:Alice Example <alice@example.org>:")))
      << sec.out;
  EXPECT_TRUE(std::regex_search(sec.out, std::regex("sec:u:[^\n]*:Bob Example <bob@example.org>:")))
      << sec.out;
  EXPECT_FALSE(has(sec.out, "Dave")) << sec.out;
  // Every secret key packet is GnuPG's stub without a secret part.
  const std::string packets = gpg({"--list-packets", (home_ / "secring.pgp").string()}).out;
  size_t keys = 0, stubs = 0;
  for (size_t at = 0; (at = packets.find(":secret", at)) != std::string::npos; ++at) ++keys;
  for (size_t at = 0; (at = packets.find("gnu-dummy S2K", at)) != std::string::npos; ++at) ++stubs;
  EXPECT_EQ(keys, 4u) << packets;  // Alice's and Bob's keys and subkeys
  EXPECT_EQ(stubs, keys) << packets;
  EXPECT_FALSE(has(packets, "skey[")) << packets;

  // Dave certified and Alice deleted by gpg itself: seen after the next pgp run.
  ASSERT_EQ(gpg({"--local-user", "alice@example.org", "--quick-sign-key",
                 fingerprintOf("dave@example.net")},
                alicePass)
                .exitCode,
            0);
  ASSERT_EQ(
      gpg({"--yes", "--delete-secret-and-public-key", fingerprintOf("bob@example.org")}).exitCode,
      0);
  ASSERT_EQ(pgp({"-kv", "nobody in particular"}).exitCode, 0);
  const Outcome after = run({ringReader.string(), "-2"}, {{"PGPPATH", home_.string()}}, work_);
  EXPECT_TRUE(
      std::regex_search(after.out, std::regex("pub:f:[^\n]*:Dave Unvouched <dave@example.net>:")))
      << after.out;
  EXPECT_FALSE(has(after.out, "Bob")) << after.out;
  const Outcome secAfter =
      run({ringReader.string(), "-s", "-2"}, {{"PGPPATH", home_.string()}}, work_);
  EXPECT_FALSE(has(secAfter.out, "Bob")) << secAfter.out;
  // The key ring named "pubring.pgp" is still GnuPG's own.
  const Outcome listed = pgp({"-kv", "dave", "pubring.pgp"});
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_TRUE(has(listed.out, "pubring.kbx")) << listed.out;
}

// A pubring.pgp or secring.pgp that pgp did not make (PGP 2.6's own) is left as it is.
TEST_F(MailProgram, LeavesRingFilesItDidNotMake) {
  const std::string own = std::string("\x99\x00\x0d", 3) + "PGP 2.6 ring";
  fs::remove(home_ / "secring.pgp");
  spit(home_ / "pubring.pgp", own);
  ASSERT_EQ(pgp({"-kv", "alice"}).exitCode, 0);
  EXPECT_EQ(ReadFile(home_ / "pubring.pgp"), own);
  EXPECT_FALSE(fs::exists(home_ / "secring.pgp"));
}

// -ks shows the key's fingerprint before it asks whether to certify it.
TEST_F(MailProgram, ShowsTheFingerprintBeforeCertifying) {
  const std::string fingerprint = fingerprintOf("dave@example.net");
  ASSERT_EQ(fingerprint.size(), 40u);
  std::string grouped;
  for (size_t i = 0; i < 40; i += 4) grouped += (i == 20 ? "  " : " ") + fingerprint.substr(i, 4);
  TerminalSession session({PGP_PROGRAM, "+verbose=0", "-ks", "dave", "-u", "alice"},
                          {{"PGPPATH", home_.string()}}, work_);
  const std::string shown = session.waitFor("Are you sure you want to sign this key (y/N)? ");
  EXPECT_TRUE(has(shown, "Key fingerprint =" + grouped)) << shown;
  session.type("n\n");
  EXPECT_EQ(session.finish(), 18);
}

// PGP 2.6's behaviours that scripts rely on.
TEST_F(MailProgram, ArmoursOpenPgpDataAsItIs) {
  const std::string body = (work_ / body_).string();
  ASSERT_EQ(
      gpg({"--output", (work_ / "dave.pgp").string(), "--export", "dave@example.net"}).exitCode, 0);
  ASSERT_EQ(gpg({"--output", (work_ / "to bob.pgp").string(), "--recipient", "bob@example.org",
                 "--encrypt", body})
                .exitCode,
            0);
  const Outcome key = pgp({"-a", "dave.pgp"});
  ASSERT_EQ(key.exitCode, 0) << key.err;
  EXPECT_EQ(ReadFile(work_ / "dave.asc").rfind("-----BEGIN PGP PUBLIC KEY BLOCK-----\n", 0), 0u);
  const Outcome shown =
      gpg({"--import-options", "show-only", "--import", (work_ / "dave.asc").string()});
  EXPECT_TRUE(has(shown.out, "Dave Unvouched")) << shown.out << shown.err;
  const Outcome message = pgp({"-a", "to bob.pgp"});
  ASSERT_EQ(message.exitCode, 0) << message.err;
  EXPECT_EQ(ReadFile(work_ / "to bob.asc").rfind("-----BEGIN PGP MESSAGE-----\n", 0), 0u);
  const Outcome read =
      gpg({"--output", "-", "--decrypt", (work_ / "to bob.asc").string()}, bobPass);
  EXPECT_TRUE(has(read.out, "the quick brown fox.")) << read.out << read.err;
}

TEST_F(MailProgram, FindsFilesByPgpEndings) {
  const std::string body = (work_ / body_).string();
  ASSERT_EQ(gpg({"--output", (work_ / "letter.sig").string(), "--local-user", "alice@example.org",
                 "--detach-sign", body},
                alicePass)
                .exitCode,
            0);
  const Outcome checked = pgp({"letter", body_});
  EXPECT_EQ(checked.exitCode, 0) << checked.err;
  EXPECT_TRUE(has(checked.err, goodSignatureBy(aliceUid))) << checked.err;

  ASSERT_EQ(
      gpg({"--output", (work_ / "dave.pgp").string(), "--export", "dave@example.net"}).exitCode, 0);
  ASSERT_EQ(gpg({"--yes", "--delete-key", fingerprintOf("dave@example.net")}).exitCode, 0);
  const Outcome added = pgp({"-ka", "dave", "+batchmode"});
  EXPECT_EQ(added.exitCode, 0) << added.err;
  EXPECT_EQ(fingerprintOf("dave@example.net").size(), 40u);
}

// "pgp keyfile" shows the keys it holds before it asks to add them.
TEST_F(MailProgram, ListsTheKeysOfAKeyFileBeforeAdding) {
  ASSERT_EQ(gpg({"--armor", "--output", (work_ / "dave key.asc").string(), "--export",
                 "dave@example.net"})
                .exitCode,
            0);
  ASSERT_EQ(gpg({"--yes", "--delete-key", fingerprintOf("dave@example.net")}).exitCode, 0);
  const Outcome asked = pgp({"dave key.asc", "+batchmode"});
  EXPECT_EQ(asked.exitCode, 4) << asked.err;
  EXPECT_TRUE(has(asked.out, daveId)) << asked.out;
  EXPECT_TRUE(has(asked.out, "1 matching key found.")) << asked.out;
  EXPECT_TRUE(fingerprintOf("dave@example.net").empty());
}

// A disabled key: a signature it made is good with a warning, and -kx refuses it.
TEST_F(MailProgram, DisabledKeysAreSaidAndNotExtracted) {
  const std::string body = (work_ / body_).string();
  ASSERT_EQ(dave_
                ->gpg({"--pinentry-mode", "loopback", "--passphrase", davePass, "--output",
                       (work_ / "dave.sig").string(), "--detach-sign", body})
                .exitCode,
            0);
  ASSERT_EQ(gpg({"--edit-key", fingerprintOf("dave@example.net"), "disable", "save"}).exitCode, 0);
  const Outcome checked = pgp({"dave.sig", body_});
  EXPECT_EQ(checked.exitCode, 0) << checked.err;
  EXPECT_TRUE(has(checked.err, goodSignatureBy(daveId))) << checked.err;
  EXPECT_TRUE(has(checked.err, ") is disabled.")) << checked.err;
  const Outcome extracted = pgp({"-kx", "dave", "dave out.asc"});
  EXPECT_EQ(extracted.exitCode, 13) << extracted.err;
  EXPECT_FALSE(fs::exists(work_ / "dave out.asc"));
}

// "secring.pgp" named to -kv lists your secret keys; to -kr it removes
// only the secret key, after asking.
TEST_F(MailProgram, SecretRingListsAndRemovesSecretKeys) {
  const Outcome listed = pgp({"-kv", "", "secring.pgp"});
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_TRUE(has(listed.out, "secring.pgp'")) << listed.out;
  EXPECT_TRUE(std::regex_search(listed.out, std::regex("\nsec [^\n]*Alice Example"))) << listed.out;
  EXPECT_TRUE(std::regex_search(listed.out, std::regex("\nsec [^\n]*Bob Example"))) << listed.out;
  EXPECT_FALSE(has(listed.out, "Dave")) << listed.out;
  EXPECT_TRUE(has(listed.out, "2 matching keys found.")) << listed.out;

  TerminalSession session({PGP_PROGRAM, "-kr", "bob", "secring.pgp"}, {{"PGPPATH", home_.string()}},
                          work_);
  ASSERT_TRUE(session.shows("Are you sure you want this secret key removed (y/N)? "));
  session.type("y\n");
  EXPECT_EQ(session.finish(), 0);
  EXPECT_FALSE(has(gpg({"--with-colons", "--list-secret-keys"}).out, "Bob Example"));
  EXPECT_TRUE(has(gpg({"--with-colons", "--list-keys", "bob@example.org"}).out, "Bob Example"));
}

// Without -u or MYNAME the signing key is the key made last, as PGP 2.6's
// first key of its secret key ring was.
TEST_F(MailProgram, SignsWithTheKeyMadeLast) {
  std::time_t made = 0;
  std::stringstream listing(gpg({"--with-colons", "--list-secret-keys"}).out);
  for (std::string line; std::getline(listing, line);)
    if (line.rfind("sec:", 0) == 0) {
      std::stringstream fields(line);
      std::string field;
      for (int i = 0; i < 6; ++i) std::getline(fields, field, ':');
      made = std::max<std::time_t>(made, std::stol(field));
    }
  while (std::time(nullptr) <= made) usleep(100000);
  const Outcome erin = gpg(
      {"--quick-gen-key", "Erin Newest <erin@example.org>", "future-default", "default", "never"},
      "erin pass");
  ASSERT_EQ(erin.exitCode, 0) << erin.err;
  const Outcome signature = pgp({"-sb", body_}, {{"PGPPASS", "erin pass"}});
  ASSERT_EQ(signature.exitCode, 0) << signature.err;
  const Outcome checked =
      gpg({"--verify", (work_ / "J\xc3\xbcrgen's Brief.sig").string(), (work_ / body_).string()});
  EXPECT_TRUE(has(checked.out, "[GNUPG:] VALIDSIG " + fingerprintOf("erin@example.org")))
      << checked.out;
}

// A decrypted PKZIP archive under a name pgp chose ends in ".zip".
TEST_F(MailProgram, NamesADecryptedZipArchive) {
  spit(work_ / "Bil\xc3\xa4nz.zip", std::string("PK\x03\x04\x14\0\0\0", 8) + "archive");
  ASSERT_EQ(gpg({"--output", (work_ / "Bil\xc3\xa4nz.pgp").string(), "--recipient",
                 "bob@example.org", "--encrypt", (work_ / "Bil\xc3\xa4nz.zip").string()})
                .exitCode,
            0);
  fs::rename(work_ / "Bil\xc3\xa4nz.zip", work_ / "original.zip");
  const Outcome decrypted = pgp({"Bil\xc3\xa4nz.pgp"}, {{"PGPPASS", bobPass}});
  EXPECT_EQ(decrypted.exitCode, 0) << decrypted.err;
  EXPECT_EQ(ReadFile(work_ / "Bil\xc3\xa4nz.zip"), ReadFile(work_ / "original.zip"));
  EXPECT_FALSE(fs::exists(work_ / "Bil\xc3\xa4nz"));
}

// -ke's question for the old pass phrase names the key it changes.
TEST_F(MailProgram, OldPassPhraseQuestionNamesTheKey) {
  TerminalSession session({PGP_PROGRAM, "-ke", "alice"}, {{"PGPPATH", home_.string()}}, work_);
  ASSERT_TRUE(session.shows("Do you want to add a new user ID (y/N)? "));
  session.type("n\n");
  ASSERT_TRUE(session.shows("Do you want to change your pass phrase (y/N)? "));
  session.type("y\n");
  ASSERT_TRUE(session.shows("Enter the new pass phrase: "));
  session.type("new alice words\n");
  ASSERT_TRUE(session.shows("Enter same pass phrase again: "));
  session.type("new alice words\n");
  const std::string asked = session.waitFor("Enter pass phrase: ");
  EXPECT_TRUE(has(
      asked, "user ID\r\n\"" + aliceUid + "\" (key ID " + AliceAndBob::aliceId.substr(8) + ")."))
      << asked;
  session.type(alicePass + "\n");
  EXPECT_EQ(session.finish(), 0);
}

// -m on a terminal shows a screenful at a time with PGP's "More" prompt; a
// message its sender marked for your eyes only never goes to a pager.
TEST_F(MailProgram, ShowsTextByScreenfulAndEyesOnlyNeverToAPager) {
  std::string lines;
  for (int i = 1; i <= 60; ++i) lines += "Zeile " + std::to_string(i) + " f\xc3\xbcr Bob\n";
  spit(work_ / "long.txt", lines);
  for (const auto& [made, extra] :
       {std::pair<std::string, std::string>{"long.pgp", "--no-comments"},
        {"secret.pgp", "--for-your-eyes-only"}})
    ASSERT_EQ(gpg({"--output", (work_ / made).string(), extra, "--recipient", "bob@example.org",
                   "--encrypt", (work_ / "long.txt").string()})
                  .exitCode,
              0);
  TerminalSession paged({PGP_PROGRAM, "-m", "long.pgp", "-z", bobPass, "+pager=pgp"},
                        {{"PGPPATH", home_.string()}}, work_);
  const std::string first = paged.waitFor("Q to quit --");
  EXPECT_TRUE(has(first, "Zeile 23 f\xc3\xbcr Bob")) << first;
  EXPECT_FALSE(has(first, "Zeile 24 ")) << first;
  EXPECT_TRUE(has(first, "More -- ")) << first;
  paged.type(" ");
  const std::string second = paged.waitFor("Q to quit --");
  EXPECT_TRUE(has(second, "Zeile 46 f\xc3\xbcr Bob")) << second;
  EXPECT_FALSE(has(second, "Zeile 47 ")) << second;
  paged.type("q");
  EXPECT_EQ(paged.finish(), 0);
  EXPECT_FALSE(fs::exists(work_ / "long"));

  TerminalSession marked({PGP_PROGRAM, "secret.pgp", "-z", bobPass, "+pager=sed s/^/PAGED:/"},
                         {{"PGPPATH", home_.string()}}, work_);
  const std::string shown = marked.waitFor("Q to quit --");
  EXPECT_TRUE(has(shown, "Zeile 1 f\xc3\xbcr Bob")) << shown;
  EXPECT_FALSE(has(shown, "PAGED:")) << shown;
  marked.type("q");
  EXPECT_EQ(marked.finish(), 0);
  EXPECT_FALSE(fs::exists(work_ / "secret"));
}

// +keepbinary=on keeps the binary message of an armoured input beside it.
TEST_F(MailProgram, KeepsTheBinaryMessage) {
  ASSERT_EQ(gpg({"--armor", "--output",
                 (work_ / "Br\xc3\xbc"
                          "ckenbrief.asc")
                     .string(),
                 "--recipient", "bob@example.org", "--encrypt", (work_ / body_).string()})
                .exitCode,
            0);
  const Outcome decrypted =
      pgp({"Br\xc3\xbc"
           "ckenbrief.asc",
           "-z", bobPass, "+keepbinary=on"});
  EXPECT_EQ(decrypted.exitCode, 0) << decrypted.err;
  EXPECT_TRUE(has(ReadFile(work_ / "Br\xc3\xbc"
                                   "ckenbrief"),
                  "the quick brown fox."));
  const Outcome read = gpg({"--output", "-", "--decrypt",
                            (work_ / "Br\xc3\xbc"
                                     "ckenbrief.pgp")
                                .string()},
                           bobPass);
  EXPECT_TRUE(has(read.out, "the quick brown fox.")) << read.err;
  EXPECT_NE(ReadFile(work_ / "Br\xc3\xbc"
                             "ckenbrief.pgp")
                .rfind("-----BEGIN", 0),
            0u);
}

// +compress=off writes no compressed packet; ".pgprc" is read before "config.txt".
TEST_F(MailProgram, CompressSettingAndConfigurationFileOrder) {
  const Outcome plain =
      pgp({"-s", body_, "-u", "alice", "+compress=off"}, {{"PGPPASS", alicePass}});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  const std::string signedFile = (work_ / "J\xc3\xbcrgen's Brief.pgp").string();
  const std::string packets = gpg({"--list-packets", signedFile}).out;
  EXPECT_FALSE(has(packets, ":compressed packet:")) << packets;
  EXPECT_TRUE(has(packets, ":literal data packet:")) << packets;
  fs::remove(signedFile);
  const Outcome packed = pgp({"-s", body_, "-u", "alice"}, {{"PGPPASS", alicePass}});
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  EXPECT_TRUE(has(gpg({"--list-packets", signedFile}).out, ":compressed packet:"));

  spit(home_ / ".pgprc", "Armor = on\n");
  spit(home_ / "config.txt", "Armor = off\n");
  const Outcome encrypted = pgp({"-e", body_, "bob"});
  EXPECT_EQ(encrypted.exitCode, 0) << encrypted.err;
  EXPECT_TRUE(fs::exists(work_ / "J\xc3\xbcrgen's Brief.asc"));
}

// A terminal multiplexer session of its own (tmux on a socket of its own),
// for a program with a full-screen interface; ended by its server's process ID.
class Multiplexer {
 public:
  Multiplexer(const std::string& command) : socket_("pgp-test-" + std::to_string(getpid())) {
    run({"tmux", "-L", socket_, "-f", "/dev/null", "new-session", "-d", "-x", "120", "-y", "40",
         "-s", "m", command},
        {}, "/");
    const Outcome pid =
        run({"tmux", "-L", socket_, "display-message", "-p", "-t", "m", "#{pid}"}, {}, "/");
    server_ = std::atoi(pid.out.c_str());
  }
  ~Multiplexer() {
    if (server_ > 0) kill(server_, SIGTERM);
  }
  Multiplexer(const Multiplexer&) = delete;
  Multiplexer& operator=(const Multiplexer&) = delete;
  void type(const std::string& keys, bool enter = false) const {
    std::vector<std::string> args = {"tmux", "-L", socket_, "send-keys", "-t", "m", "-l", keys};
    run(args, {}, "/");
    if (enter) run({"tmux", "-L", socket_, "send-keys", "-t", "m", "Enter"}, {}, "/");
  }
  std::string screen() const {
    return run({"tmux", "-L", socket_, "capture-pane", "-p", "-t", "m"}, {}, "/").out;
  }
  // The screen once it shows text; twenty seconds without it end the wait.
  std::string waitFor(const std::string& text) const {
    std::string shown;
    for (int i = 0; i < 200 && !has(shown = screen(), text); ++i) usleep(100000);
    return shown;
  }

 private:
  std::string socket_;
  pid_t server_ = -1;
};

// A signed and encrypted mail from Alice to Bob through mutt itself, with
// pgp2.rc's commands and its key menu's ring reader: gpg reads what mutt
// sent, and mutt shows Bob the verified text. RSA keys, which mutt_pgpring
// can read.
TEST_F(MailProgram, RoundTripThroughMutt) {
  GnuPGHome home("/tmp/pgp m\xc3\xbctt h\xc3\xb4me-XXXXXX");
  for (const auto& [who, pass] :
       {std::pair<std::string, std::string>{"Alice <alice@example.org>", alicePass},
        {"Bob <bob@example.org>", bobPass}})
    ASSERT_EQ(home.gpg({"--pinentry-mode", "loopback", "--passphrase", pass, "--quick-gen-key", who,
                        "rsa2048", "cert,sign,encr", "never"})
                  .exitCode,
              0);
  const std::string alice = home.gpg({"--with-colons", "--list-keys", "alice@example.org"}).out;
  const std::string aliceKey = alice.substr(alice.find("\npub:") + 1).substr(0, 80);
  std::string keyId = aliceKey;
  for (int i = 0; i < 4; ++i) keyId = keyId.substr(keyId.find(':') + 1);
  keyId = keyId.substr(0, 16);
  // mutt runs sendmail without a shell: the stand-in lives where no blank is.
  char stubPattern[] = "/tmp/pgp-mutt-stub-XXXXXX";
  const fs::path stub = mkdtemp(stubPattern);
  const struct Removed {
    const fs::path& dir;
    ~Removed() { removeTree(dir); }
  } stubRemoved{stub};
  // The mail is put in place whole: the test reads it as soon as it is there.
  spit(stub / "sendmail",
       "#!/bin/sh\ncat > \"$MAIL_OUT.part\" && mv \"$MAIL_OUT.part\" \"$MAIL_OUT\"\n");
  fs::permissions(stub / "sendmail", fs::perms::owner_all);
  spit(work_ / "muttrc", "source " + muttCommands.string() +
                             "\nset crypt_use_gpgme=no\nunset pgp_use_gpg_agent\n"
                             "set from=\"alice@example.org\"\nset realname=\"Alice\"\n"
                             "set sendmail=\"" +
                             (stub / "sendmail").string() +
                             "\"\nset editor=\"true\"\nset abort_unmodified=no\nset record=\"\"\n"
                             "set pgp_sign_as=\"0x" +
                             keyId +
                             "\"\nset crypt_autosign=yes\nset crypt_autoencrypt=yes\n"
                             "set postpone=no\nset pgp_timeout=1\nset mbox_type=mbox\n"
                             "set folder=\"" +
                             work_.string() + "\"\nset spoolfile=\"" + (work_ / "empty").string() +
                             "\"\n");
  spit(work_ / "empty", "");
  spit(work_ / "body.txt",
       "Hallo Bob, gr\xc3\xbc\xc3\x9f"
       "e.\n");
  const std::string pgpDir = fs::path(PGP_PROGRAM).parent_path().string();
  const std::string environment =
      "env LANG=C.UTF-8 TERM=screen PGPPATH=" + muttQuoted(home.dir().string()) +
      " PATH=" + muttQuoted(pgpDir) +
      ":/usr/lib/mutt:/usr/bin:/bin MAIL_OUT=" + muttQuoted((work_ / "sent.eml").string()) + " ";
  // pgp keeps the ring files mutt's key menu reads.
  ASSERT_EQ(run({PGP_PROGRAM, "-kv"}, {{"PGPPATH", home.dir().string()}}, work_).exitCode, 0);
  {
    const Multiplexer sending(environment + "mutt -n -F " + file("muttrc") +
                              " -s Gr\xc3\xbc\xc3\x9f"
                              "e -i " +
                              file("body.txt") + " bob@example.org; sleep 60");
    ASSERT_TRUE(has(sending.waitFor("To: bob@example.org"), "To: bob@example.org"))
        << sending.screen();
    sending.type("", true);
    ASSERT_TRUE(has(sending.waitFor("Subject:"), "Subject:"));
    sending.type("", true);
    ASSERT_TRUE(has(sending.waitFor("y:Send"), "Security: Sign, Encrypt")) << sending.screen();
    sending.type("y");
    ASSERT_TRUE(has(sending.waitFor("Enter PGP passphrase:"), "passphrase")) << sending.screen();
    sending.type(alicePass, true);
    for (int i = 0; i < 200 && !fs::exists(work_ / "sent.eml"); ++i) usleep(100000);
  }
  const std::string sent = ReadFile(work_ / "sent.eml");
  ASSERT_TRUE(has(sent, "multipart/encrypted")) << sent;
  const size_t begin = sent.find("-----BEGIN PGP MESSAGE-----");
  const size_t end = sent.find("-----END PGP MESSAGE-----");
  ASSERT_NE(end, std::string::npos) << sent;
  spit(work_ / "part.asc", sent.substr(begin, end + 26 - begin));
  const Outcome read = home.gpg({"--pinentry-mode", "loopback", "--passphrase", bobPass, "--output",
                                 "-", "--decrypt", (work_ / "part.asc").string()});
  EXPECT_TRUE(has(read.out, "Hallo Bob")) << read.out << read.err;
  EXPECT_TRUE(has(read.out, "[GNUPG:] GOODSIG " + keyId)) << read.out;

  spit(work_ / "inbox of bob", "From alice@example.org Sat Jan  2 10:00:00 2027\n" + sent + "\n");
  const Multiplexer reading(environment + "mutt -n -F " + file("muttrc") + " -R -f " +
                            file("inbox of bob") + "; sleep 60");
  ASSERT_TRUE(has(reading.waitFor("Msgs:1"), "Msgs:1")) << reading.screen();
  reading.type("", true);
  ASSERT_TRUE(has(reading.waitFor("Enter PGP passphrase:"), "passphrase")) << reading.screen();
  reading.type(bobPass, true);
  const std::string shown = reading.waitFor("PGP signature successfully verified.");
  EXPECT_TRUE(has(shown, "Good signature from user \"Alice <alice@example.org>\".")) << shown;
  EXPECT_TRUE(has(shown,
                  "Hallo Bob, gr\xc3\xbc\xc3\x9f"
                  "e."))
      << shown;
  EXPECT_TRUE(has(shown, "PGP signature successfully verified.")) << shown;
}

}  // namespace
}  // namespace pgptest
