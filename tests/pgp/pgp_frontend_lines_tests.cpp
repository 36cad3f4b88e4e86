// pgp's commands against real gpg, run as the front end writes them: each
// command line gives the file pgp names and gpg accepts; decryption's names
// and letters; signature and clear-signature checks.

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

// What gpg must find in a result.
enum class Check {
  // Bob's pass phrase must open the result and gpg must report no good signature by Alice; the
  // next value wants that signature as well.
  DecryptsForBob,
  DecryptsForBobSigned,
  // Only that Alice can read the result counts here: a signature in it, as encrypt_to_self makes
  // one, is not looked at.
  DecryptsForAlice,
  Conventional,
  SignedByAlice,
  ClearSignedByAlice,
  DetachedByAlice
};

// One command line and what it must leave behind; each row of the table below becomes a test of
// its own, called after name.
struct LineCase {
  const char* name;
  std::vector<std::string> args;  // "%BOB6" stands for "0x" and six digits of Bob's key ID
  std::string output;             // the file PGP 2.6 names
  Check check;
  // True for the rows whose -w must remove the input. A detached signature does not contain the
  // text, so sign_detached_armour_wipe_kept passes -w and still expects the file to stay.
  bool wipesInput = false;
  // Left empty, the armour's version line is not checked.
  std::string armourVersion;  // expected "Version:" line
};

// WithParamInterface adds only the parameter: PgpCommands already brings gtest's Test base, which
// TestWithParam would bring a second time.
class FrontEndLines : public PgpCommands, public testing::WithParamInterface<LineCase> {};

TEST_P(FrontEndLines, GiveTheFilePgpNamesAndGpgAccepts) {
  const LineCase& c = GetParam();
  std::vector<std::string> args;
  // The table cannot hold Bob's key ID, which the fixture supplies at run time, so the mark is
  // replaced here, and only where it is the whole argument.
  for (const std::string& arg : c.args)
    args.push_back(arg == "%BOB6" ? "0x" + shortId(bobId_).substr(0, 6) : arg);
  const Outcome result = pgpAsAlice(args);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // This must stop the test, because the checks below read the file.
  ASSERT_TRUE(fs::exists(work_ / c.output)) << result.err;
  // The rows that write tavring1.asc read tavring1.txt and the others read note.txt, so the output
  // name tells which input to look for. It must exist exactly when the row expects no wiping.
  EXPECT_EQ(fs::exists(work_ / (c.output == "tavring1.asc" ? "tavring1.txt" : "note.txt")),
            !c.wipesInput);
  for (const fs::directory_entry& entry : fs::directory_iterator(work_)) {
    EXPECT_FALSE(has(entry.path().filename().string(), ".pgp-"))
        << "temporary file left: " << entry.path();
  }
  const std::string written = ReadFile(work_ / c.output);
  if (!c.armourVersion.empty()) {
    // The line feeds on both sides make the match cover the whole line, so a longer version that
    // merely begins with the expected one does not pass.
    EXPECT_TRUE(has(written, "\nVersion: " + c.armourVersion + "\n")) << written;
  }

  const std::string data = (work_ / c.output).string();
  Outcome checked;
  switch (c.check) {
    case Check::DecryptsForBob:
    case Check::DecryptsForBobSigned:
      checked = gpgDecrypt(c.output, bobPass);
      // Comparing two truth values checks both directions: a missing signature fails the signed
      // rows, and an unexpected one fails the unsigned rows.
      EXPECT_EQ(has(checked.out, "[GNUPG:] GOODSIG " + aliceId_),
                c.check == Check::DecryptsForBobSigned);
      break;
    case Check::DecryptsForAlice: checked = gpgDecrypt(c.output, alicePass); break;
    case Check::Conventional: checked = gpgDecrypt(c.output, "dir secret"); break;
    case Check::SignedByAlice:
      // What comes back in out holds gpg's status lines as well as the text, so the signature is
      // looked for here and the text after the switch.
      checked = home_->gpg({"--output", "-", "--decrypt", data});
      EXPECT_TRUE(has(checked.out, "[GNUPG:] GOODSIG " + aliceId_)) << checked.out;
      break;
    case Check::ClearSignedByAlice:
      EXPECT_TRUE(has(written, "-----BEGIN PGP SIGNED MESSAGE-----\n")) << written;
      checked = home_->gpg({"--output", "-", "--decrypt", data});
      EXPECT_TRUE(has(checked.out, "[GNUPG:] GOODSIG " + aliceId_)) << checked.out;
      break;
    case Check::DetachedByAlice:
      // A detached signature is checked against the input itself, so these rows need note.txt to
      // be still there.
      checked = home_->gpg({"--verify", data, (work_ / "note.txt").string()});
      EXPECT_TRUE(has(checked.out, "[GNUPG:] GOODSIG " + aliceId_)) << checked.out;
      EXPECT_EQ(checked.exitCode, 0);
      // gpg --verify prints no text, so the check for the text below would fail; the exit code has
      // been checked above.
      return;
  }
  EXPECT_EQ(checked.exitCode, 0) << checked.err;
  EXPECT_TRUE(has(checked.out, "The quick brown fox")) << checked.out;
}

// Without -o the output takes the input's name with a new ending: .asc when -a is among the
// letters, .sig for a detached signature without armour, otherwise .pgp. So -sb gives note.sig but
// -swba gives note.asc. The pass phrase may stand after -z as its own argument or joined to it,
// and a key ID left on a line that only signs must do no harm.
INSTANTIATE_TEST_SUITE_P(
    Encryption, FrontEndLines,
    testing::Values(
        LineCase{"signed_armoured_text",
                 {"-esta", "+armor_version=2.6.2", "note.txt", "bob", "-u", "alice"},
                 "note.asc",
                 Check::DecryptsForBobSigned,
                 false,
                 "2.6.2"},
        LineCase{"signed_to_picked_key_id",
                 {"-es", "note.txt", "%BOB6", "-u", "Alice"},
                 "note.pgp",
                 Check::DecryptsForBobSigned},
        LineCase{"signed_default_key",
                 {"-es", "note.txt", "bob"},
                 "note.pgp",
                 Check::DecryptsForBobSigned},
        LineCase{"signed_all_options",
                 {"-eswta", "+keepbinary=on", "+verbose=2", "+showpass=on", "+armor_version=2.3a",
                  "+version_byte=3", "note.txt", "Bob", "-u", "alice"},
                 "note.asc",
                 Check::DecryptsForBobSigned,
                 true,
                 "2.3a"},
        LineCase{"unsigned_two_recipients",
                 {"-ea", "note.txt", "bob", "alice@"},
                 "note.asc",
                 Check::DecryptsForAlice},
        LineCase{
            "unsigned_wipe", {"-ew", "note.txt", "bob"}, "note.pgp", Check::DecryptsForBob, true},
        LineCase{"encrypt_to_self",
                 {"-esa", "+encrypttoself=on", "note.txt", "bob"},
                 "note.asc",
                 Check::DecryptsForAlice},
        LineCase{"eyes_only_clipboard",
                 {"-eam", "tavring1.txt", "%BOB6", "-o", "tavring1.asc"},
                 "tavring1.asc",
                 Check::DecryptsForBob},
        LineCase{"conventional_directory_batch",
                 {"-cw", "+verbose=0", "+batchmode", "note.txt", "-z", "dir secret"},
                 "note.pgp",
                 Check::Conventional,
                 true},
        LineCase{"conventional_armour",
                 {"-cta", "note.txt", "-zdir secret"},
                 "note.asc",
                 Check::Conventional},
        LineCase{"sign_only", {"-s", "note.txt", "-u", "alice"}, "note.pgp", Check::SignedByAlice},
        LineCase{"sign_detached", {"-sb", "note.txt"}, "note.sig", Check::DetachedByAlice},
        LineCase{"sign_detached_armour_wipe_kept",
                 {"-swba", "note.txt"},
                 "note.asc",
                 Check::DetachedByAlice},
        LineCase{"clear_sign",
                 {"-sta", "+clearsig=on", "note.txt"},
                 "note.asc",
                 Check::ClearSignedByAlice,
                 false},
        LineCase{
            "clear_sign_clipboard",
            {"-staw", "+clearsig=on", "+armor_version=2.6.2", "tavring1.txt", "-o", "tavring1.asc"},
            "tavring1.asc",
            Check::ClearSignedByAlice,
            true,
            "2.6.2"},
        LineCase{"sign_ignores_leftover_key_id",
                 {"-sta", "+clearsig=on", "tavring1.txt", "%BOB6", "-o", "tavring1.asc"},
                 "tavring1.asc",
                 Check::ClearSignedByAlice}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(PgpCommands, DecryptionNamesAndLetters) {
  // The message is made once and decrypted in five ways. Moving note.txt away first means that a
  // note.txt found later can only come from the decryption.
  ASSERT_EQ(pgpAsAlice({"-es", "note.txt", "bob"}).exitCode, 0);
  fs::rename(work_ / "note.txt", work_ / "original.txt");

  // With no output named, the plaintext goes to the message's name without its ending.
  Outcome plain = pgp({"note.pgp"}, {{"PGPPASS", bobPass}});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_EQ(ReadFile(work_ / "note"), plainText);
  EXPECT_TRUE(has(plain.err, "Good signature from user \"Alice Example <alice@example.org>\""))
      << plain.err;

  // -p restores the name stored inside the message, so note.txt comes back although the command
  // names only note.pgp.
  Outcome named = pgp({"-p", "note.pgp"}, {{"PGPPASS", bobPass}});
  ASSERT_EQ(named.exitCode, 0) << named.err;
  EXPECT_EQ(ReadFile(work_ / "note.txt"), plainText);

  fs::remove(work_ / "note");  // "note" now names "note.pgp", as PGP 2.6 looked it up
  Outcome output = pgp({"note", "-o", "chosen.out"}, {{"PGPPASS", bobPass}});
  ASSERT_EQ(output.exitCode, 0) << output.err;
  EXPECT_EQ(ReadFile(work_ / "chosen.out"), plainText);

  Outcome screen = pgp({"-m", "note.pgp"}, {{"PGPPASS", bobPass}});
  ASSERT_EQ(screen.exitCode, 0) << screen.err;
  EXPECT_EQ(screen.out, plainText);

  // -d takes off the encryption alone; gpg must still find Alice's signature in what is left.
  Outcome kept = pgp({"-d", "note.pgp", "-o", "signed.pgp"}, {{"PGPPASS", bobPass}});
  ASSERT_EQ(kept.exitCode, 0) << kept.err;
  const Outcome verified =
      home_->gpg({"--output", "-", "--decrypt", (work_ / "signed.pgp").string()});
  EXPECT_TRUE(has(verified.out, "[GNUPG:] GOODSIG " + aliceId_)) << verified.out;
}

TEST_F(PgpCommands, DecryptsFindingTheEndingAndEyesOnlyStaysOffDisk) {
  ASSERT_EQ(pgpAsAlice({"-eam", "note.txt", "bob", "-o", "secret.asc"}).exitCode, 0);
  // Only "secret" is given, and pgp has to find secret.asc. The -m used when encrypting travels
  // with the message, so the text goes to standard output although this command does not ask for
  // it.
  const Outcome result = pgp({"secret"}, {{"PGPPASS", bobPass}});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, plainText);
  EXPECT_FALSE(fs::exists(work_ / "secret"));
  EXPECT_TRUE(has(result.err, "For your eyes only"));
}

TEST_F(PgpCommands, ChecksSignaturesAndClearSignatures) {
  ASSERT_EQ(pgpAsAlice({"-sb", "note.txt"}).exitCode, 0);
  // Only the signature is named; pgp finds the signed note.txt by the name without the ending.
  Outcome good = pgp({"note.sig"});
  EXPECT_EQ(good.exitCode, 0) << good.err;
  EXPECT_TRUE(has(good.err, "Good signature from user \"Alice Example"));

  // One added line makes the same signature bad, which pgp reports with exit code 30 rather than a
  // general failure.
  spit(work_ / "note.txt", plainText + "changed\n");
  Outcome bad = pgp({"note.sig"});
  EXPECT_EQ(bad.exitCode, 30) << bad.err;
  EXPECT_TRUE(has(bad.err, "Bad signature"));

  ASSERT_EQ(pgpAsAlice({"-sta", "+clearsig=on", "note.txt"}).exitCode, 0);
  // A clear-signed file carries its own text, so it checks without note.txt, and the text is
  // written to "note".
  fs::remove(work_ / "note.txt");
  Outcome clear = pgp({"note.asc"});
  EXPECT_EQ(clear.exitCode, 0) << clear.err;
  EXPECT_EQ(ReadFile(work_ / "note"), plainText + "changed\n");
}

}  // namespace
}  // namespace pgptest
