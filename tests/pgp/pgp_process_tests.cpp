// How pgp runs gpg and meets its user: names that look like options, the
// question about an uncertified recipient, one gpg run for the work, user
// IDs shown escaped, usage, the libraries it loads, a terminal where one is
// needed, an agent that cannot start, the signals gpg starts with.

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

// Words after "--" are files and user IDs whatever they begin with, and a
// name with a directory in front is never an option.
TEST_F(PgpCommands, FileNamesThatLookLikeOptions) {
  spit(work_ / "-oevil", plainText);
  const Outcome encrypted = pgpAsAlice({"-e", "--", "-oevil", "bob"});
  ASSERT_EQ(encrypted.exitCode, 0) << encrypted.err;
  EXPECT_FALSE(fs::exists(work_ / "evil"));
  EXPECT_TRUE(has(gpgDecrypt("-oevil.pgp", bobPass).out, "The quick brown fox"));

  fs::remove(work_ / "-oevil");
  const Outcome decrypted = pgp({"./-oevil.pgp"}, {{"PGPPASS", bobPass}});
  ASSERT_EQ(decrypted.exitCode, 0) << decrypted.err;
  EXPECT_EQ(ReadFile(work_ / "-oevil"), plainText);

  spit(work_ / "+force", plainText);
  spit(work_ / "-", plainText);
  const Outcome settingLike = pgpAsAlice({"-e", "--", "+force", "bob", "-"});
  EXPECT_EQ(settingLike.exitCode, 21) << settingLike.err;  // "-" names a user ID here
  EXPECT_TRUE(has(settingLike.err, "'-' not found")) << settingLike.err;
  const Outcome dashFile = pgpAsAlice({"-e", "--", "-", "bob"});
  ASSERT_EQ(dashFile.exitCode, 0) << dashFile.err;
  EXPECT_TRUE(has(gpgDecrypt("-.pgp", bobPass).out, "The quick brown fox"));
  spit(work_ / "-&1", plainText);  // gpg's way of naming descriptor 1
  const Outcome descriptorLike = pgpAsAlice({"-e", "--", "-&1", "bob"});
  ASSERT_EQ(descriptorLike.exitCode, 0) << descriptorLike.err;
  EXPECT_TRUE(has(gpgDecrypt("-&1.pgp", bobPass).out, "The quick brown fox"));

  const Outcome listing = pgp({"-kv", "--", "-u"});
  EXPECT_EQ(listing.exitCode, 0) << listing.err;
  EXPECT_TRUE(has(listing.out, "0 matching keys found.")) << listing.out;
}

// Listings, as the key table reads them from "pgpkeys.tab" (standard output
// redirected), and verdicts show a user ID's control characters escaped.
// A key nobody trusted has certified: pgp warns and asks before it uses
// it (gpg's own check refuses it first); +force uses it without asking.
TEST_F(PgpCommands, UncertifiedRecipientIsAskedAbout) {
  GnuPGHome other;
  const fs::path bobKey = work_ / "bob key.asc";
  ASSERT_EQ(
      home_->gpg({"--armor", "--output", bobKey.string(), "--export", "bob@example.org"}).exitCode,
      0);
  ASSERT_EQ(other.gpg({"--import", bobKey.string()}).exitCode, 0);
  const std::map<std::string, std::string> env = {{"PGPPATH", other.dir().string()}};
  // By name, and by the key ID the recipient picker writes.
  for (const std::string& bob : {std::string("bob"), "0x" + shortId(bobId_)}) {
    const Outcome refused = run({PGP_PROGRAM, "-e", "note.txt", bob, "+batchmode"}, env, work_);
    EXPECT_NE(refused.exitCode, 0) << bob;
    EXPECT_TRUE(has(refused.err, "is not certified with a trusted")) << bob << refused.err;
    EXPECT_TRUE(has(refused.err, "Using the uncertified key " + shortId(bobId_))) << refused.err;
    EXPECT_FALSE(fs::exists(work_ / "note.pgp")) << bob;

    const Outcome forced = run({PGP_PROGRAM, "-e", "note.txt", bob, "+force"}, env, work_);
    ASSERT_EQ(forced.exitCode, 0) << bob << forced.err;
    const Outcome decrypted = gpgDecrypt("note.pgp", bobPass);
    EXPECT_TRUE(has(decrypted.out, "[GNUPG:] DECRYPTION_OKAY") && has(decrypted.out, plainText))
        << bob << decrypted.out;
    fs::remove(work_ / "note.pgp");
  }
}

// Encryption to a correspondent's key that nobody trusted has certified,
// and signed encryption, are one gpg run: gpg judges the keys the key store
// names, and PGP's question about the uncertified key (or +force's yes) is
// settled within that run, with no listing first or beside it.
struct OneRunCase {
  const char* name;
  std::vector<std::string> args;  // in a home of one's own key and Bob's imported one
  std::string typed;              // the answer to PGP's question on a terminal; none: no terminal
};

class OneGpgRun : public PgpCommands, public testing::WithParamInterface<OneRunCase> {};

TEST_P(OneGpgRun, ForTheWork) {
  const OneRunCase& c = GetParam();
  GnuPGHome other("/tmp/pgp Korrespondenz Ærø-XXXXXX");
  other.makeKey("Own Example <own@example.org>", "own pass");
  const fs::path bobKey = work_ / "bob key.asc";
  ASSERT_EQ(
      home_->gpg({"--armor", "--output", bobKey.string(), "--export", "bob@example.org"}).exitCode,
      0);
  ASSERT_EQ(other.gpg({"--import", bobKey.string()}).exitCode, 0);
  // The trust database as after any listing since the import (its check
  // makes gpg consider one's own key too, and pgp then works once more),
  // checked with the counts of introducers pgp gives gpg.
  ASSERT_EQ(other
                .gpg({"--marginals-needed", "2", "--completes-needed", "1", "--max-cert-depth", "4",
                      "--check-trustdb"})
                .exitCode,
            0);
  // The ring files kept for ring readers made now, so that the run below
  // finds them current and runs gpg for the work alone.
  ASSERT_EQ(run({PGP_PROGRAM, "-kv"}, {{"PGPPATH", other.dir().string()}}, work_).exitCode, 0);
  // A gpg that notes each of its runs.
  spit(work_ / "gpg-runs", "#!/bin/sh\necho \"$*\" >> \"$PWD/runs\"\nexec gpg \"$@\"\n");
  fs::permissions(work_ / "gpg-runs", fs::perms::owner_all);
  std::vector<std::string> argv = c.args;
  for (std::string& arg : argv)
    if (arg == "BOBID") arg = "0x" + shortId(bobId_);
  argv.insert(argv.begin(), PGP_PROGRAM);
  const std::map<std::string, std::string> env = {{"PGPPATH", other.dir().string()},
                                                  {"PGPPASS", "own pass"},
                                                  {"PGP_GPG_PROGRAM", "./gpg-runs"}};
  if (c.typed.empty()) {
    const Outcome result = run(argv, env, work_);
    ASSERT_EQ(result.exitCode, 0) << result.err;
  } else {
    TerminalSession pgp(argv, env, work_);
    const std::string shown = pgp.waitFor("(y/N)? ");
    EXPECT_TRUE(has(shown, "is not certified with a trusted")) << shown;
    EXPECT_TRUE(has(shown, "\"Bob Example <bob@example.org>\"")) << shown;
    EXPECT_TRUE(has(shown, "Are you sure you want to use this public key")) << shown;
    pgp.type(c.typed + "\n");
    ASSERT_EQ(pgp.finish(), 0);
  }
  const std::string runs = ReadFile(work_ / "runs");
  EXPECT_EQ(std::count(runs.begin(), runs.end(), '\n'), 1) << runs;
  EXPECT_TRUE(has(runs, "--encrypt")) << runs;
  const Outcome decrypted = gpgDecrypt("note.pgp", bobPass);
  EXPECT_TRUE(has(decrypted.out, "[GNUPG:] DECRYPTION_OKAY") && has(decrypted.out, plainText))
      << decrypted.out;
}

INSTANTIATE_TEST_SUITE_P(
    Lookups, OneGpgRun,
    testing::Values(
        OneRunCase{"uncertified_by_name_forced", {"-e", "note.txt", "bob", "+force"}},
        OneRunCase{"uncertified_by_key_id_forced", {"-e", "note.txt", "BOBID", "+force"}},
        OneRunCase{"uncertified_asked_on_the_terminal", {"-e", "note.txt", "bob"}, "y"},
        OneRunCase{"signed_to_an_uncertified_key_forced",
                   {"-es", "note.txt", "bob", "-u", "own", "+force"}},
        OneRunCase{"signed_asked_on_the_terminal", {"-es", "note.txt", "bob", "-u", "own"}, "y"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(PgpCommands, UserIdsShowTheirControlCharactersEscaped) {
  GnuPGHome other;
  other.makeKey(hostileUserId, "mallory pass");
  const std::map<std::string, std::string> env = {{"PGPPATH", other.dir().string()},
                                                  {"PGPPASS", "mallory pass"}};
  for (const char* command : {"-kv", "-kvc", "-kc"}) {
    const Outcome listing = run({PGP_PROGRAM, command}, env, work_);
    ASSERT_EQ(listing.exitCode, 0) << command << listing.err;
    EXPECT_TRUE(has(listing.out, " " + hostileShown + "\n")) << command << listing.out;
    EXPECT_EQ(listing.out.find_first_of("\x1b\x07"), std::string::npos) << command;
    EXPECT_FALSE(has(listing.out, "\nGood signature")) << command;
  }
  ASSERT_EQ(run({PGP_PROGRAM, "-sb", "note.txt"}, env, work_).exitCode, 0);
  const Outcome checked = run({PGP_PROGRAM, "note.sig"}, env, work_);
  ASSERT_EQ(checked.exitCode, 0) << checked.err;
  EXPECT_TRUE(has(checked.err, "Good signature from user \"" + hostileShown + "\"."))
      << checked.err;
  EXPECT_EQ(checked.err.find_first_of("\x1b\x07"), std::string::npos);
  EXPECT_FALSE(has(checked.err, "\nGood signature from user \"Alice\"")) << checked.err;
}

TEST_F(PgpCommands, UsageForHelpAndNoArguments) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"-h"}}) {
    const Outcome usage = pgp(args);
    EXPECT_EQ(usage.exitCode, 0);
    EXPECT_TRUE(has(usage.out, "pgp -e textfile her_userid")) << usage.out;
    EXPECT_TRUE(has(usage.out, "pgp -kv[c] [userid] [keyring]"));
  }
}

// A job's directory may hold anything, files named as libraries included:
// pgp never loads one from there.
TEST_F(PgpCommands, LibrariesInTheJobsDirectoryAreNotLoaded) {
  for (const char* library : {"libc.so.6", "libz.so.1", "libbz2.so.1.0"})
    spit(work_ / library, "not a library");
  const Outcome usage = pgp({"-h"});
  EXPECT_EQ(usage.exitCode, 0) << usage.err;
  EXPECT_TRUE(has(usage.out, "pgp -e textfile her_userid")) << usage.err;
}

TEST_F(PgpCommands, RemovingOneOfSeveralUserIdsNeedsATerminal) {
  GnuPGHome other;
  other.makeCarolWithTwoUserIds();
  const Outcome refused = run({PGP_PROGRAM, "-kr", "at work", "+batchmode"},
                              {{"PGPPATH", other.dir().string()}}, work_);
  EXPECT_EQ(refused.exitCode, 4) << refused.err;
  EXPECT_TRUE(has(refused.err, "+batchmode asks nothing")) << refused.err;
  EXPECT_TRUE(has(other.colons("--list-keys"), "Carol at Work"));
}

// gpg-agent cannot be started (its program is missing): pgp says what gpg
// said about the agent, writes nothing and keeps the plaintext.
TEST_F(PgpCommands, AgentThatCannotStartIsNamedAndNothingIsWritten) {
  const fs::path home = work_ / "gnupg";
  fs::create_directory(home);
  fs::permissions(home, fs::perms::owner_all);
  spit(home / "gpg.conf", "agent-program /nonexistent/gpg-agent\n");
  const Outcome result =
      pgp({"-cw", "note.txt", "-z", "a pass phrase"}, {{"PGPPATH", home.string()}});
  EXPECT_NE(result.exitCode, 0);
  EXPECT_TRUE(has(result.err, "agent")) << result.err;
  EXPECT_FALSE(fs::exists(work_ / "note.pgp"));
  EXPECT_EQ(ReadFile(work_ / "note.txt"), plainText);
}

// gpg starts with the signals as pgp was given them: none held and none
// caught or ignored for pgp's sake (pgp catches four and ignores SIGPIPE),
// while one ignored by whoever started pgp (nohup: SIGHUP) stays ignored.
// The script reads its own status with the shell's builtins: a child's
// look at it could fall in the moment the shell holds every signal while it
// starts that child.
TEST_F(PgpCommands, GpgStartsWithTheSignalsPgpWasGiven) {
  spit(work_ / "gpg-signals",
       "#!/bin/sh\nwhile IFS= read -r line; do case $line in Sig[BI][lg][kn]:*) echo \"$line\";; "
       "esac; done < /proc/$$/status > signals.$$\nexec gpg \"$@\"\n");
  fs::permissions(work_ / "gpg-signals", fs::perms::owner_all);
  const Outcome result = run(
      {"/bin/sh", "-c", "trap '' HUP && exec \"$0\" \"$@\"", PGP_PROGRAM, "-e", "note.txt", "bob"},
      {{"PGPPATH", home_->dir().string()}, {"PGP_GPG_PROGRAM", "./gpg-signals"}}, work_);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // Every gpg run (the work, and the ring files kept beside it) alike; each
  // writes a file of its own, as runs side by side would mix their lines.
  const std::string each = "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000001\n";
  int runs = 0;
  for (const auto& entry : fs::directory_iterator(work_)) {
    if (entry.path().filename().string().rfind("signals.", 0) != 0) continue;
    ++runs;
    EXPECT_EQ(ReadFile(entry.path()), each) << entry.path();
  }
  EXPECT_GE(runs, 1);
}

}  // namespace
}  // namespace pgptest
