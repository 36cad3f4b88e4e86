// pgp's commands against real gpg: a temporary GnuPG home with Alice and Bob
// made once for this process, the command lines the front end writes, and
// every result checked with gpg itself.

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
  // gpg opens the file with Bob's pass phrase, and a good signature from Alice must be absent. The
  // absence is checked as strictly as the presence in the next value, so a message signed by
  // mistake fails too.
  DecryptsForBob,
  DecryptsForBobSigned,
  // gpg opens the file with Alice's pass phrase. Signatures are not looked at, because one case
  // with this check is signed (-esa) and the other is not (-ea).
  DecryptsForAlice,
  // The switch below decrypts these with the fixed phrase "dir secret", so a case with this check
  // has to encrypt with exactly that phrase.
  Conventional,
  SignedByAlice,
  ClearSignedByAlice,
  // The output holds no text of its own, so gpg checks it against note.txt. A case with this check
  // therefore has to sign note.txt and leave it in place.
  DetachedByAlice
};

// The cases fill this in by position, so the order of the fields matters, and a case that stops
// early takes the defaults of the last two. A new field belongs at the end, with a default.
struct LineCase {
  const char* name;
  std::vector<std::string> args;  // "%BOB6" stands for "0x" and six digits of Bob's key ID
  std::string output;             // the file PGP 2.6 names
  Check check;
  // Whether the plaintext must be gone afterwards. This is not the same as -w being given: -swba
  // asks for a wipe but makes a detached signature, which is worth nothing without its text, so
  // that case expects the file to stay.
  bool wipesInput = false;
  std::string armourVersion;  // expected "Version:" line
};

// Adds the parameter to the shared fixture, which supplies the work directory, the key IDs and the
// helpers that run pgp and gpg. The class has no state of its own.
class FrontEndLines : public PgpCommands, public testing::WithParamInterface<LineCase> {};

// Runs one command line as Alice, then checks from the outside in: exit code, output file, input
// kept or wiped, no scratch files, armour header, and last what gpg makes of the result. The early
// checks are ASSERTs because the later ones read the output file.
TEST_P(FrontEndLines, GiveTheFilePgpNamesAndGpgAccepts) {
  const LineCase& c = GetParam();
  std::vector<std::string> args;
  // Bob's key is made afresh by the test run, so the table cannot hold his key ID and carries a
  // mark instead. With a short ID of 89ABCDEF the argument becomes 0x89ABCD. Only an argument that
  // equals the mark as a whole is replaced.
  for (const std::string& arg : c.args)
    args.push_back(arg == "%BOB6" ? "0x" + shortId(bobId_).substr(0, 6) : arg);
  const Outcome result = pgpAsAlice(args);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  ASSERT_TRUE(fs::exists(work_ / c.output)) << result.err;
  // The input's name is derived from the output's: tavring1.asc comes from tavring1.txt, and other
  // outputs come from note.txt. A case with a third input file would need this line extended, or
  // the wipe check would look at the wrong file.
  EXPECT_EQ(fs::exists(work_ / (c.output == "tavring1.asc" ? "tavring1.txt" : "note.txt")),
            !c.wipesInput);
  // A scratch file carries ".pgp-" in its name. One left behind could hold plaintext, so even a
  // successful command must not leave one in the directory.
  for (const fs::directory_entry& entry : fs::directory_iterator(work_)) {
    EXPECT_FALSE(has(entry.path().filename().string(), ".pgp-"))
        << "temporary file left: " << entry.path();
  }
  const std::string written = slurp(work_ / c.output);
  // The line breaks on both sides make this match a whole header line, so a longer version text
  // that merely begins with the expected one fails.
  if (!c.armourVersion.empty()) {
    EXPECT_TRUE(has(written, "\nVersion: " + c.armourVersion + "\n")) << written;
  }

  const std::string data = (work_ / c.output).string();
  Outcome checked;
  switch (c.check) {
    case Check::DecryptsForBob:
    case Check::DecryptsForBobSigned:
      checked = gpgDecrypt(c.output, bobPass);
      // Comparing the search result with the expected answer covers both cases with one line: for
      // DecryptsForBobSigned the status line must be there, for DecryptsForBob it must not.
      EXPECT_EQ(has(checked.out, "[GNUPG:] GOODSIG " + aliceId_),
                c.check == Check::DecryptsForBobSigned);
      break;
    case Check::DecryptsForAlice: checked = gpgDecrypt(c.output, alicePass); break;
    case Check::Conventional: checked = gpgDecrypt(c.output, "dir secret"); break;
    case Check::SignedByAlice:
      // With "-" as output the plaintext lands in the same stream as gpg's status lines, so
      // checked.out serves both for the signature check here and for the text check after the
      // switch.
      checked = home_->gpg({"--output", "-", "--decrypt", data});
      EXPECT_TRUE(has(checked.out, "[GNUPG:] GOODSIG " + aliceId_)) << checked.out;
      break;
    case Check::ClearSignedByAlice:
      // gpg's --decrypt also accepts an ordinary signed message, so its success alone would not
      // show that the file is clear-signed. The header line does.
      EXPECT_TRUE(has(written, "-----BEGIN PGP SIGNED MESSAGE-----\n")) << written;
      checked = home_->gpg({"--output", "-", "--decrypt", data});
      EXPECT_TRUE(has(checked.out, "[GNUPG:] GOODSIG " + aliceId_)) << checked.out;
      break;
    case Check::DetachedByAlice:
      // The signature comes first and the signed file second, the order gpg's --verify expects.
      checked = home_->gpg({"--verify", data, (work_ / "note.txt").string()});
      EXPECT_TRUE(has(checked.out, "[GNUPG:] GOODSIG " + aliceId_)) << checked.out;
      EXPECT_EQ(checked.exitCode, 0);
      // Leaves before the common checks below: --verify puts out no plaintext, so the search for
      // the fox sentence would fail here even for a good signature.
      return;
  }
  EXPECT_EQ(checked.exitCode, 0) << checked.err;
  // A zero exit code says that gpg was content, not that it recovered the right text. This
  // sentence from the sample text ties the result to the input.
  EXPECT_TRUE(has(checked.out, "The quick brown fox")) << checked.out;
}

// The table covers letters in varying order and combination, settings between them, user IDs in
// mixed case or in part ("alice@"), and the pass phrase both as a separate word (-z "dir secret")
// and joined to the letter. The last case gives a key ID to a pure signing command, which must be
// accepted and ignored. Case names become test names, so they must be unique and consist of
// letters, digits and underscores.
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
    [](const auto& info) { return std::string(info.param.name); });

// One signed and encrypted message is decrypted in five ways, and each step relies on the files
// the earlier ones left. Moving a step changes which names exist when pgp looks for its input or
// chooses its output.
TEST_F(PgpCommands, DecryptionNamesAndLetters) {
  ASSERT_EQ(pgpAsAlice({"-es", "note.txt", "bob"}).exitCode, 0);
  // Moves the plaintext away, so that a note.txt found later can only have come from the message,
  // and so that -p below does not meet an existing file.
  fs::rename(work_ / "note.txt", work_ / "original.txt");

  // Without -o or -p the output takes the ciphertext's name less its ending: note.pgp gives note.
  // The signature is reported on the error stream.
  Outcome plain = pgp({"note.pgp"}, {{"PGPPASS", bobPass}});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_EQ(slurp(work_ / "note"), plainText);
  EXPECT_TRUE(has(plain.err, "Good signature from user \"Alice Example <alice@example.org>\""))
      << plain.err;

  // -p takes the name stored inside the message when it was made, note.txt, and not the one
  // derived from note.pgp.
  Outcome named = pgp({"-p", "note.pgp"}, {{"PGPPASS", bobPass}});
  ASSERT_EQ(named.exitCode, 0) << named.err;
  EXPECT_EQ(slurp(work_ / "note.txt"), plainText);

  fs::remove(work_ / "note");  // "note" now names "note.pgp", as PGP 2.6 looked it up
  Outcome output = pgp({"note", "-o", "chosen.out"}, {{"PGPPASS", bobPass}});
  ASSERT_EQ(output.exitCode, 0) << output.err;
  EXPECT_EQ(slurp(work_ / "chosen.out"), plainText);

  // -m shows the text on standard output. The comparison is exact, so messages have to go to the
  // error stream and must not mix with the text.
  Outcome screen = pgp({"-m", "note.pgp"}, {{"PGPPASS", bobPass}});
  ASSERT_EQ(screen.exitCode, 0) << screen.err;
  EXPECT_EQ(screen.out, plainText);

  // -d takes off the encryption and keeps the signature, so signed.pgp is still a PGP message. gpg
  // can then verify Alice's signature without a pass phrase.
  Outcome kept = pgp({"-d", "note.pgp", "-o", "signed.pgp"}, {{"PGPPASS", bobPass}});
  ASSERT_EQ(kept.exitCode, 0) << kept.err;
  const Outcome verified =
      home_->gpg({"--output", "-", "--decrypt", (work_ / "signed.pgp").string()});
  EXPECT_TRUE(has(verified.out, "[GNUPG:] GOODSIG " + aliceId_)) << verified.out;
}

// The mark that -m sets while encrypting travels with the message: the second command does not ask
// for the screen, yet the text goes to standard output and no file "secret" appears. The input is
// named without its ending, so pgp has to find secret.asc by itself.
TEST_F(PgpCommands, DecryptsFindingTheEndingAndEyesOnlyStaysOffDisk) {
  ASSERT_EQ(pgpAsAlice({"-eam", "note.txt", "bob", "-o", "secret.asc"}).exitCode, 0);
  const Outcome result = pgp({"secret"}, {{"PGPPASS", bobPass}});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, plainText);
  EXPECT_FALSE(fs::exists(work_ / "secret"));
  EXPECT_TRUE(has(result.err, "For your eyes only"));
}

// The signed file is not named on the command line: from note.sig pgp finds note.txt. The same
// signature is checked before and after a change to the text, which must turn exit code 0 into 30.
TEST_F(PgpCommands, ChecksSignaturesAndClearSignatures) {
  ASSERT_EQ(pgpAsAlice({"-sb", "note.txt"}).exitCode, 0);
  Outcome good = pgp({"note.sig"});
  EXPECT_EQ(good.exitCode, 0) << good.err;
  EXPECT_TRUE(has(good.err, "Good signature from user \"Alice Example"));

  spit(work_ / "note.txt", plainText + "changed\n");
  Outcome bad = pgp({"note.sig"});
  EXPECT_EQ(bad.exitCode, 30) << bad.err;
  EXPECT_TRUE(has(bad.err, "Bad signature"));

  // Signs the text as it now stands, with the added line, so the comparison at the end expects
  // that line too.
  ASSERT_EQ(pgpAsAlice({"-sta", "+clearsig=on", "note.txt"}).exitCode, 0);
  // Leaves the clear-signed file as the one source of the text. Its contents must come back in
  // "note", the name of note.asc without its ending.
  fs::remove(work_ / "note.txt");
  Outcome clear = pgp({"note.asc"});
  EXPECT_EQ(clear.exitCode, 0) << clear.err;
  EXPECT_EQ(slurp(work_ / "note"), plainText + "changed\n");
}

// Each failure: PGP 2.6's exit code, a message, and nothing lost.
struct FailureCase {
  // Most cases stop after the message. A case that needs files of its own, such as an output that
  // already exists, adds a prepare function.
  const char* name;
  std::vector<std::string> args;
  // Set for this run of pgp. A case that leaves it empty gives no pass phrase, which some of the
  // cases depend on.
  std::map<std::string, std::string> env;
  int exitCode;
  std::string message;
  // Runs in the work directory before the snapshot, so what it creates counts as present from the
  // start and must survive unchanged. The default does nothing, which lets the test call it
  // without a check.
  std::function<void(const fs::path&)> prepare = [](const fs::path&) {};
};

class Failures : public PgpCommands, public testing::WithParamInterface<FailureCase> {};

// Compares the whole directory, names and contents, before and after the command. That one
// comparison catches an input that was wiped in spite of the failure, an output that was half
// written, a replaced file and a leftover scratch file.
TEST_P(Failures, ReportAndLoseNothing) {
  const FailureCase& c = GetParam();
  c.prepare(work_);
  std::map<std::string, std::string> before;
  for (const fs::directory_entry& entry : fs::directory_iterator(work_))
    before[entry.path().filename().string()] = slurp(entry.path());
  // Uses pgp rather than pgpAsAlice, so a pass phrase is present only if the case supplies one in
  // its env.
  const Outcome result = pgp(c.args, c.env);
  EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
  EXPECT_TRUE(has(result.err, c.message)) << result.err;
  std::map<std::string, std::string> after;
  for (const fs::directory_entry& entry : fs::directory_iterator(work_))
    after[entry.path().filename().string()] = slurp(entry.path());
  EXPECT_EQ(after, before) << "files changed";
}

// Gives a signing case the right pass phrase, so that exit code 20 there is due to the signer who
// cannot be found and not to the phrase.
const std::map<std::string, std::string> aliceEnv = {{"PGPPASS", alicePass}};

// A gpg that does everything else, but gives up in the middle of the work
// that `operation` (--encrypt, --symmetric, --decrypt) names: it writes part
// of an output, then `ending` ("kill -KILL $$", "exit 2") ends it.
std::function<void(const fs::path&)> gpgDyingIn(const std::string& operation,
                                                const std::string& ending,
                                                bool withCiphertext = false) {
  // Captures by copy, because the function is stored in the case table and runs long after the
  // arguments of gpgDyingIn are gone.
  return [=](const fs::path& dir) {
    // The script puts a blank before and after its argument list and looks for the operation with
    // blanks around it, so only a whole word matches. Other calls go on to the real gpg, found
    // through PATH under its own name. The shell is the very process pgp started, so "kill -KILL
    // $$" reaches pgp as the death of gpg by a signal and "exit 2" as its exit code.
    spit(dir / "gpg-dies", "#!/bin/sh\ncase \" $* \" in *' " + operation +
                               " '*) printf '\\205\\001partial'; " + ending +
                               ";; esac\nexec gpg \"$@\"\n");
    fs::permissions(dir / "gpg-dies", fs::perms::owner_all);
    // A decryption needs a real message to fail on. The real gpg makes it here, before the
    // snapshot is taken, so note.pgp belongs to the files that have to survive.
    if (withCiphertext) {
      ASSERT_EQ(AliceAndBob::home
                    ->gpg({"--trust-model", "always", "-r", AliceAndBob::bobId, "-o",
                           (dir / "note.pgp").string(), "-e", (dir / "note.txt").string()})
                    .exitCode,
                0);
    }
  };
}
// The program's path is relative to the work directory, where gpgDyingIn puts the script. Bob's
// pass phrase is supplied so that a decryption gets as far as the gpg call that dies.
const std::map<std::string, std::string> dyingGpg = {{"PGP_GPG_PROGRAM", "./gpg-dies"},
                                                     {"PGPPASS", bobPass}};

INSTANTIATE_TEST_SUITE_P(
    Errors, Failures,
    testing::Values(
        FailureCase{"unknown_option", {"-eq", "note.txt", "bob"}, {}, 5, "Unknown option '-q'"},
        FailureCase{"unknown_key_command", {"-kz"}, {}, 5, "Unknown key command"},
        FailureCase{
            "unknown_setting", {"-e", "+nosuch", "note.txt", "bob"}, {}, 5, "Unknown setting"},
        FailureCase{"missing_file",
                    {"-e", "absent.txt", "bob"},
                    {},
                    2,
                    "File 'absent.txt' does not exist."},
        FailureCase{"missing_ciphertext", {"absent.pgp"}, {}, 2, "does not exist"},
        FailureCase{"input_is_a_directory",
                    {"-e", "folder", "bob"},
                    {},
                    2,
                    "File 'folder' cannot be read: Is a directory.",
                    [](const fs::path& dir) { fs::create_directory(dir / "folder"); }},
        FailureCase{"ciphertext_is_a_directory",
                    {"folder.pgp"},
                    {},
                    2,
                    "File 'folder.pgp' cannot be read: Is a directory.",
                    [](const fs::path& dir) { fs::create_directory(dir / "folder.pgp"); }},
        FailureCase{"key_file_is_a_directory",
                    {"-ka", "folder"},
                    {},
                    11,
                    "Key file 'folder' cannot be read: Is a directory.",
                    [](const fs::path& dir) { fs::create_directory(dir / "folder"); }},
        FailureCase{
            "no_such_recipient_wipe_kept", {"-ew", "note.txt", "nobody"}, {}, 21, "not found"},
        FailureCase{"bare_hex_prefix", {"-e", "note.txt", "0x"}, {}, 21, "Bad key ID '0x'"},
        FailureCase{"no_recipient_in_batch", {"-e", "+batchmode", "note.txt"}, {}, 4, "+batchmode"},
        FailureCase{"bad_pass_phrase_signing_wipe_kept",
                    {"-esw", "note.txt", "bob"},
                    {{"PGPPASS", "wrong"}},
                    20,
                    "Bad pass phrase"},
        FailureCase{"no_pass_phrase_in_batch",
                    {"-s", "+batchmode", "note.txt"},
                    {},
                    4,
                    "pass phrase is needed"},
        FailureCase{"signer_not_found",
                    {"-s", "note.txt", "-u", "nobody"},
                    aliceEnv,
                    20,
                    "Secret key matching"},
        FailureCase{"existing_output_in_batch",
                    {"-e", "+batchmode", "note.txt", "bob"},
                    {},
                    4,
                    "already exists",
                    [](const fs::path& dir) { spit(dir / "note.pgp", "precious"); }},
        FailureCase{"existing_output_no_terminal",
                    {"-e", "note.txt", "bob"},
                    {},
                    4,
                    "no terminal",
                    [](const fs::path& dir) { spit(dir / "note.pgp", "precious"); }},
        FailureCase{"output_over_input",
                    {"-e", "note.txt", "bob", "-o", "note.txt"},
                    {},
                    1,
                    "is the input file"},
        FailureCase{"decrypt_without_ending",
                    {"plain"},
                    {},
                    1,
                    "is the input file",
                    [](const fs::path& dir) { spit(dir / "plain", "not encrypted"); }},
        FailureCase{"not_a_pgp_file", {"note.txt", "-o", "out"}, {}, 3, "not a PGP file"},
        FailureCase{"gpg_missing",
                    {"-e", "note.txt", "bob"},
                    {{"PGP_GPG_PROGRAM", "/nonexistent/gpg"}},
                    1,
                    "Cannot run GnuPG"},
        FailureCase{"gpg_killed_while_encrypting_wipe_kept",
                    {"-ew", "note.txt", "bob"},
                    dyingGpg,
                    21,
                    "GnuPG was killed before it finished.",
                    gpgDyingIn("--encrypt", "kill -KILL $$")},
        FailureCase{"gpg_failing_while_encrypting_wipe_kept",
                    {"-ew", "note.txt", "bob"},
                    dyingGpg,
                    21,
                    "GnuPG ended with exit code 2",
                    gpgDyingIn("--encrypt", "exit 2")},
        FailureCase{"gpg_killed_while_encrypting_conventionally_wipe_kept",
                    {"-cw", "note.txt"},
                    dyingGpg,
                    22,
                    "GnuPG was killed before it finished.",
                    gpgDyingIn("--symmetric", "kill -KILL $$")},
        FailureCase{"gpg_killed_while_decrypting",
                    {"note.pgp"},
                    dyingGpg,
                    31,
                    "GnuPG was killed before it finished.",
                    gpgDyingIn("--decrypt", "kill -KILL $$", true)},
        FailureCase{"gpg_failing_while_decrypting",
                    {"note.pgp"},
                    dyingGpg,
                    31,
                    "GnuPG ended with exit code 2",
                    gpgDyingIn("--decrypt", "exit 2", true)},
        FailureCase{
            "gpg_not_executable",
            {"-e", "note.txt", "bob"},
            {{"PGP_GPG_PROGRAM", "./gpg-plain"}},
            1,
            "Cannot run GnuPG",
            [](const fs::path& dir) { spit(dir / "gpg-plain", "#!/bin/sh\nexec gpg \"$@\"\n"); }},
        FailureCase{"keygen_in_batch", {"-kg", "+batchmode"}, {}, 4, "+batchmode asks nothing"},
        FailureCase{"keygen_without_terminal", {"-kg"}, {}, 4, "there is none"},
        FailureCase{"keygen_in_batch_pass_phrases_given",
                    {"-kg", "+batchmode", "-z", alicePass},
                    aliceEnv,
                    4,
                    "Key generation asks its questions on a terminal"},
        FailureCase{"key_signing_in_batch_pass_phrases_given",
                    {"-ks", "bob", "-u", "alice", "+batchmode", "+force", "-z", alicePass},
                    aliceEnv,
                    4,
                    "Key signing needs its pass phrase typed at a terminal"},
        FailureCase{"separate_signature_of_damaged_file",
                    {"-b", "broken.pgp"},
                    {},
                    33,
                    "compressed data of the file is damaged",
                    [](const fs::path& dir) {
                      spit(dir / "broken.pgp", std::string("\xa3\x01garbage", 9));
                    }},
        FailureCase{"remove_needs_answer", {"-kr", "bob", "+batchmode"}, {}, 4, "Removing the key"},
        FailureCase{"extract_unknown_key", {"-kx", "nobody", "keys"}, {}, 11, "not found"},
        FailureCase{"add_missing_key_file", {"-ka", "absent.asc"}, {}, 11, "does not exist"},
        FailureCase{
            "add_file_without_keys", {"-ka", "note.txt"}, {}, 12, "No keys could be added"}),
    [](const auto& info) { return std::string(info.param.name); });

// Stands apart from the failure table because the message to decrypt must first be made by pgp
// itself. A wrong phrase gives 31 for a message to a key and 32 for a conventional one, and in
// both cases no output may appear under the derived name.
TEST_F(PgpCommands, BadPassPhraseDecryptingLeavesNoFile) {
  ASSERT_EQ(pgpAsAlice({"-e", "note.txt", "bob"}).exitCode, 0);
  Outcome wrong = pgp({"note.pgp"}, {{"PGPPASS", "wrong"}});
  EXPECT_EQ(wrong.exitCode, 31) << wrong.err;
  EXPECT_TRUE(has(wrong.err, "Bad pass phrase")) << wrong.err;
  EXPECT_FALSE(fs::exists(work_ / "note"));

  ASSERT_EQ(pgp({"-c", "note.txt", "-o", "conv.pgp", "-z", "right"}).exitCode, 0);
  Outcome conventional = pgp({"conv.pgp", "-z", "wrong"});
  EXPECT_EQ(conventional.exitCode, 32) << conventional.err;
  EXPECT_FALSE(fs::exists(work_ / "conv"));

  Outcome fromFd =
      pgp({"conv.pgp", "+force"}, {{"PGPPASSFD", "0"}});  // no line on fd 0: empty phrase
  // The empty phrase counts as an answer: it is tried and found wrong, giving 32, rather than
  // treated as no phrase at all, which would lead to a question on a terminal.
  EXPECT_EQ(fromFd.exitCode, 32) << fromFd.err;
}

// Directory encryption runs several conventional encryptions in one GnuPG
// home at once; none may wait for a lock another program of the home holds
// (gpg waits without end for its random_seed file).
TEST_F(PgpCommands, ConventionalEncryptionWaitsForNoLockOfTheHome) {
  // A home of its own, because the lock taken below would also hold up other gpg calls on the
  // shared home.
  const GnuPGHome busy;
  // The file has to exist before it can be opened and locked; a new home need not have one.
  spit(busy.dir() / "random_seed", std::string(600, 'r'));
  // This process must not open and close random_seed a second time before the run is over: closing
  // any descriptor of a file drops the record locks that the process holds on it.
  const int held = ::open((busy.dir() / "random_seed").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // The braces set the start and length to zero, and a zero length reaches to the end of the file,
  // so the lock covers the whole file. Record locks belong to one process and do not pass to a
  // child, so gpg started by pgp meets this one as somebody else's.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(held, F_SETLK, &lock), 0);

  // The lock is held for the whole run. If the gpg that pgp starts waited for this file, the call
  // would not come back.
  const Outcome result = pgp({"-cw", "+verbose=0", "+batchmode", "note.txt", "-z", "held"},
                             {{"PGPPATH", busy.dir().string()}});
  ::close(held);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_FALSE(fs::exists(work_ / "note.txt"));
  // Comes after the close above, because this gpg works in the same home and would itself wait for
  // the lock.
  const Outcome decrypted =
      busy.gpg({"--pinentry-mode", "loopback", "--passphrase", "held", "--output",
                (work_ / "back.txt").string(), "--decrypt", (work_ / "note.pgp").string()});
  EXPECT_EQ(decrypted.exitCode, 0) << decrypted.err;
  EXPECT_EQ(slurp(work_ / "back.txt"), plainText);
}

// The counterpart of the case existing_output_in_batch, which has the same files and the same
// command without +force and ends with 4. Decrypting with gpg shows that "old" was replaced by a
// real message.
TEST_F(PgpCommands, ForceReplacesAnExistingOutput) {
  spit(work_ / "note.pgp", "old");
  const Outcome result = pgp({"-e", "+batchmode", "+force", "note.txt", "bob"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(gpgDecrypt("note.pgp", bobPass).exitCode, 0);
}

// Today in PGP's form, "YYYY/MM/DD" (UTC): the date of keys and signatures made by the tests.
std::string today() {
  // tm_year counts from 1900 and tm_mon from 0, so a year of 125 and a month of 0 give 2025/01.
  // The zero padding matters, since the result is compared with listings character by character.
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char date[32];
  std::snprintf(date, sizeof date, "%04d/%02d/%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday);
  return date;
}

// The whole line a plain, usable key must produce: key size, the last 8 of the 16 digits of its
// ID, today's date and the user ID. The spacing is part of what the tests check.
std::string listingLine(const GnuPGHome&, const std::string& id, const std::string& userId) {
  return "pub   255/" + id.substr(8) + " " + today() + " " + userId + "\n";
}

// Every job ends with PGP's verdict in words: the file written, a good or a
// bad signature with the signer and the date, or the error and that nothing
// was written.
struct VerdictCase {
  const char* name;
  // Puts files in place with gpg before pgp runs. It receives the home and the work directory
  // because it is a free function and cannot reach the fixture's members.
  std::function<void(const GnuPGHome&, const fs::path&)> prepare;
  std::vector<std::string> args;
  int exitCode;
  std::vector<std::string> verdict;  // what the console shows last, in order
};

// googletest calls this to show a parameter. Without it, the bytes of the struct would be printed,
// which tell the reader nothing and can differ from run to run.
void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name; }

// An expected text with "%TODAY", "%ALICE8" (Alice's key ID) and "%WORK"
// (the work directory: files written are named by their full paths) filled in.
std::string filledIn(std::string text, const fs::path& work) {
  for (const auto& [mark, value] : {std::pair<std::string, std::string>{"%TODAY", today()},
                                    {"%ALICE8", AliceAndBob::aliceId.substr(8)},
                                    {"%WORK", work.string()}})
    if (const size_t found = text.find(mark); found != std::string::npos)
      text.replace(found, mark.size(), value);
  return text;
}

class Verdicts : public PgpCommands, public testing::WithParamInterface<VerdictCase> {};

TEST_P(Verdicts, EndTheJob) {
  const VerdictCase& c = GetParam();
  c.prepare(*home_, work_);
  const Outcome result = pgp(c.args, {{"PGPPASS", alicePass}});
  EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
  size_t at = 0;
  for (const std::string& expected : c.verdict) {
    const std::string line = filledIn(expected, work_);
    const size_t found = result.err.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n"
                                        << result.err;
    at = found + line.size();
  }
  EXPECT_EQ(result.err.find_first_not_of("\n", at), std::string::npos)
      << "the verdict is not the last word:\n"
      << result.err;
}

// For the cases that need no more than the files the fixture provides.
const auto nothing = [](const GnuPGHome&, const fs::path&) {};
// Alice both signs and receives, so her one pass phrase is enough to make the message and later to
// open it. The name msg.pgp makes pgp write the text to msg.
const auto signedForAlice = [](const GnuPGHome& home, const fs::path& dir) {
  home.gpg({"--pinentry-mode", "loopback", "--passphrase", alicePass, "-u", "alice", "-r", "alice",
            "-o", "msg.pgp", "-es", "note.txt"},
           dir);
};
// A signed message whose text was changed afterwards.
const auto tamperedSignedMessage = [](const GnuPGHome& home, const fs::path& dir) {
  // Compression is turned off so that the text stands in the file as it is and can be found and
  // changed there.
  home.gpg({"--pinentry-mode", "loopback", "--passphrase", alicePass, "-u", "alice",
            "--compress-algo", "none", "-o", "msg.pgp", "-s", "note.txt"},
           dir);
  std::string data = slurp(dir / "msg.pgp");
  // One byte is exchanged for another, so the lengths stored in the message stay right. gpg can
  // still read it through, and what fails is the signature, not the format.
  data[data.find("quick")] = 'Q';
  spit(dir / "msg.pgp", data);
};
// The signature is made over note.txt, while the changed text goes into a second file, note. The
// case names both files on the command line, so pgp checks the signature against the one that
// differs.
const auto tamperedText = [](const GnuPGHome& home, const fs::path& dir) {
  home.gpg({"--pinentry-mode", "loopback", "--passphrase", alicePass, "-u", "alice", "-o",
            "note.sig", "-b", "note.txt"},
           dir);
  spit(dir / "note", plainText + "added later\n");
};

INSTANTIATE_TEST_SUITE_P(
    Console, Verdicts,
    testing::Values(
        VerdictCase{"encrypted",
                    nothing,
                    {"-e", "note.txt", "bob"},
                    0,
                    {"Ciphertext file: %WORK/note.pgp"}},
        VerdictCase{"signed_and_armoured",
                    nothing,
                    {"-sa", "note.txt"},
                    0,
                    {"Transport armor file: %WORK/note.asc"}},
        VerdictCase{"decrypted_good_signature",
                    signedForAlice,
                    {"msg.pgp"},
                    0,
                    {"Good signature from user \"Alice Example <alice@example.org>\".",
                     "Signature made %TODAY ", " GMT", "Plaintext filename: %WORK/msg"}},
        VerdictCase{
            "bad_signature_of_a_signed_message",
            tamperedSignedMessage,
            {"msg.pgp"},
            30,
            {"Bad signature from user \"Alice Example <alice@example.org>\" (key ID %ALICE8).",
             "Signature made %TODAY ", "Signature check failed.", "Written: '%WORK/msg'."}},
        VerdictCase{
            "bad_separate_signature",
            tamperedText,
            {"note.sig", "note"},
            30,
            {"Bad signature from user \"Alice Example <alice@example.org>\" (key ID %ALICE8).",
             "Signature made %TODAY ", "Signature check failed for 'note'."}},
        VerdictCase{"no_such_recipient",
                    nothing,
                    {"-e", "note.txt", "nobody"},
                    21,
                    {"Key matching userid 'nobody' not found", "Nothing was written."}},
        VerdictCase{"not_a_pgp_file",
                    nothing,
                    {"note.txt", "-o", "out"},
                    3,
                    {"not a PGP file", "Nothing was written."}},
        VerdictCase{"bad_pass_phrase_given",
                    signedForAlice,
                    {"msg.pgp", "-z", "wrong"},
                    31,
                    {"Error:  Bad pass phrase.", "Nothing was written."}}),
    [](const auto& info) { return std::string(info.param.name); });

// The result line pgp writes where PGPRESULTFD points, for the program that
// started it: one line, the exit code first, then the outcome in words, also
// under +verbose=0 where the console says nothing.
struct ResultLineCase {
  const char* name;
  std::function<void(const GnuPGHome&, const fs::path&)> prepare;
  std::vector<std::string> args;
  std::vector<std::string> parts;  // the line, in order; the first part begins it
};

void PrintTo(const ResultLineCase& c, std::ostream* os) { *os << c.name; }

class ResultLines : public PgpCommands, public testing::WithParamInterface<ResultLineCase> {};

TEST_P(ResultLines, StateTheOutcomeOnOneLine) {
  const ResultLineCase& c = GetParam();
  c.prepare(*home_, work_);
  const fs::path linePath = work_.parent_path() / (work_.filename().string() + ".result");
  const int fd = ::open(linePath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);  // inherited
  ASSERT_GE(fd, 0);
  const Outcome result = pgp(c.args, {{"PGPPASS", alicePass}, {"PGPRESULTFD", std::to_string(fd)}});
  ::close(fd);
  const std::string line = slurp(linePath);
  fs::remove(linePath);
  ASSERT_FALSE(line.empty()) << result.err;
  EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
  size_t at = 0;
  for (const std::string& expected : c.parts) {
    const std::string part = filledIn(expected, work_);
    const size_t found = line.find(part, at);
    ASSERT_TRUE(at == 0 ? found == 0 : found != std::string::npos)
        << "missing or out of order: " << part << "\n"
        << line;
    at = found + part.size();
  }
  EXPECT_EQ(line.substr(0, line.find(' ')), std::to_string(result.exitCode)) << line;
  EXPECT_FALSE(has(result.err, "PGPRESULTFD")) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    ForTheStarter, ResultLines,
    testing::Values(
        ResultLineCase{"encrypted_and_wiped_silently",
                       nothing,
                       {"-cw", "+verbose=0", "+batchmode", "note.txt", "-z", "pass"},
                       {"0 Wrote the encrypted file '%WORK/note.pgp'. 'note.txt' was wiped.\n"}},
        ResultLineCase{"decrypted_good_signature",
                       signedForAlice,
                       {"msg.pgp"},
                       {"0 Good signature from user \"Alice Example <alice@example.org>\". "
                        "Signature made %TODAY ",
                        " GMT. Wrote '%WORK/msg'.\n"}},
        // A file written under a relative name is named by its full path.
        ResultLineCase{"key_extracted_to_a_relative_name",
                       nothing,
                       {"-kx", "bob", "./bob key"},
                       {"0 ", "Key extracted to file '%WORK/bob key.pgp'.\n"}},
        ResultLineCase{
            "bad_signature",
            tamperedSignedMessage,
            {"msg.pgp"},
            {"30 Bad signature from user \"Alice Example <alice@example.org>\" (key ID "
             "%ALICE8). Signature made %TODAY ",
             "The file does not match it.", "Signature check failed. Written: '%WORK/msg'.\n"}},
        ResultLineCase{"bad_pass_phrase_given",
                       signedForAlice,
                       {"msg.pgp", "-z", "wrong"},
                       {"31 Error:  Bad pass phrase. Nothing was written.\n"}},
        ResultLineCase{"no_such_recipient",
                       nothing,
                       {"-e", "+batchmode", "note.txt", "nobody"},
                       {"21 Key matching userid 'nobody' not found", "Nothing was written.\n"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A key ring with many keys whose user IDs and key IDs overlap: a single-key
// command takes the first usable match in key ring order, as PGP 2.6 did,
// whatever narrower question pgp asks gpg.
struct Member {
  std::string fingerprint, keyId, encryptionKeyId;  // 40, 16 and 16 hex digits
};

// The keys of a ring, in key ring order.
std::vector<Member> membersOf(const GnuPGHome& ring) {
  std::vector<Member> members;
  // Reads gpg's colon-separated listing, in which the first field names the kind of record and the
  // records of a key follow its "pub" record.
  std::istringstream listing(ring.colons("--list-keys"));
  for (std::string line; std::getline(listing, line);) {
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string field; std::getline(fields, field, ':');) f.push_back(field);
    // Opens a new member. The records after it belong to this one until the next "pub", so the
    // order of the three tests follows the order of the listing.
    if (f.size() > 4 && f[0] == "pub") members.push_back({"", f[4], ""});
    // Subkeys have "fpr" records as well. The first after "pub" is that of the primary key, and
    // the test for an empty fingerprint keeps the later ones from overwriting it.
    if (f.size() > 9 && f[0] == "fpr" && members.back().fingerprint.empty())
      members.back().fingerprint = f[9];
    // Field 5 of the record is the key ID. With several subkeys the last would win; the rings here
    // have keys with one encryption subkey.
    if (f.size() > 4 && f[0] == "sub") members.back().encryptionKeyId = f[4];
  }
  return members;
}

// gpg set to read other key rings too (so that pgp leaves the search to
// gpg), or not.
void searchedByGpg(const GnuPGHome& ring, bool yes) {
  // The configuration names the very ring gpg would use anyway, so the keys stay the same and only
  // the way pgp looks for them changes. Results of both ways can therefore be compared. Removing a
  // file that does not exist is no error, so switching off twice does no harm.
  if (yes)
    spit(ring.dir() / "gpg.conf", "no-default-keyring\nkeyring pubring.kbx\n");
  else
    fs::remove(ring.dir() / "gpg.conf");
}

// Both ways pgp finds them: reading the key store itself, and, when gpg is
// set to read other key rings too, through gpg's own search.
class ManyKeys : public PgpCommands, public testing::WithParamInterface<bool> {
 protected:
  // The ring is shared by the tests of the suite while the way of searching belongs to the single
  // test, so the setting is written anew each time, whichever test ran before.
  void SetUp() override {
    PgpCommands::SetUp();
    searchedByGpg(*ring_, GetParam());
  }
  // Making twelve keys takes time, so the suite makes them once. Tests that change a key have to
  // put it back.
  static void SetUpTestSuite() {
    ring_ = new GnuPGHome;
    std::string parameters;
    // Twelve members, numbered 0 to 11, give the overlap the tests need: "Member 1" is also part
    // of "Member 10" and "Member 11". The keys have no protection, so no pass phrase is asked for.
    for (int i = 0; i < 12; ++i)
      parameters +=
          "Key-Type: eddsa\nKey-Curve: ed25519\nKey-Usage: sign\nSubkey-Type: ecdh\n"
          "Subkey-Curve: cv25519\nSubkey-Usage: encrypt\nName-Real: Member " +
          std::to_string(i) + "\nName-Email: member" + std::to_string(i) +
          "@example.org\nExpire-Date: 0\n%no-protection\n%commit\n";
    spit(ring_->dir() / "keys.params", parameters);
    ASSERT_EQ(ring_->gpg({"--generate-key", (ring_->dir() / "keys.params").string()}).exitCode, 0);
    members_ = membersOf(*ring_);
    // The tests use the index in this list as the member's number, which holds only if every key
    // was made and read back.
    ASSERT_EQ(members_.size(), 12u);
  }
  // Clears the list along with the ring, because the static members would otherwise describe keys
  // that no longer exist.
  static void TearDownTestSuite() {
    delete ring_;
    members_.clear();
  }
  // Runs pgp with this ring as its home. The fixture's own pgp helper would work on the home of
  // Alice and Bob.
  Outcome pgpOnRing(std::vector<std::string> args) const {
    args.insert(args.begin(), PGP_PROGRAM);
    return run(args, {{"PGPPATH", ring_->dir().string()}}, work_);
  }
  // The member whose key a -kx file holds.
  int extracted(const std::string& file) const {
    // --show-keys lists the keys in a file without importing them, so the check leaves the ring as
    // it is. The full fingerprint is compared, because the user IDs and key ID fragments overlap
    // on purpose.
    const std::string shown =
        ring_->gpg({"--with-colons", "--show-keys", (work_ / file).string()}).out;
    for (size_t i = 0; i < members_.size(); ++i)
      if (has(shown, "fpr:::::::::" + members_[i].fingerprint + ":")) return static_cast<int>(i);
    // No member has the index -1, so the comparison in the test fails and shows that the file held
    // none of these keys.
    return -1;
  }
  // The member a -e file is encrypted for.
  int recipient(const std::string& file) const {
    // A public-key message names the encryption subkey it is for, and not the primary key, so this
    // is where encryptionKeyId is needed.
    const std::string packets = ring_->gpg({"--list-packets", (work_ / file).string()}).out;
    for (size_t i = 0; i < members_.size(); ++i)
      if (has(packets, "keyid " + members_[i].encryptionKeyId)) return static_cast<int>(i);
    return -1;
  }
  // The shortest run of hex digits that two or more key IDs hold: their first.
  static std::pair<std::string, int> sharedFragment() {
    // Tries short fragments first. An 8-digit ID has 7 places for two digits, so twelve keys give
    // 84 pairs spread over 256 possible values, which makes a shared pair very likely. Longer
    // fragments are tried if there is none.
    for (size_t length = 2; length <= 4; ++length)
      for (size_t i = 0; i < members_.size(); ++i)
        for (size_t at = 8; at + length <= 16; ++at) {
          // Positions 8 to 15 of the 16 digits are the short key ID, the part a user types and pgp
          // matches.
          const std::string fragment = members_[i].keyId.substr(at, length);
          int holders = 0, first = -1;
          for (size_t j = 0; j < members_.size(); ++j)
            if (members_[j].keyId.substr(8).find(fragment) != std::string::npos) {
              // The inner loop runs in key ring order, so the first holder found is the key a
              // single-key command has to choose. A key counts once, even if it holds the fragment
              // twice.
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

// Extracts a key for each pattern and identifies it by its fingerprint. The patterns cover user
// IDs shared by many keys and key ID fragments of different lengths, in both ways of searching.
TEST_P(ManyKeys, SingleKeyCommandsTakeTheFirstMatch) {
  struct Case {
    const char* name;
    std::string pattern;
    int first;
  };
  const auto [fragment, firstHolder] = sharedFragment();
  ASSERT_GE(firstHolder, 0) << "twelve key IDs always share two hex digits";
  // Digits 2 to 7 of the 8-digit ID, so the fragment touches neither its beginning nor its end. It
  // shows that pgp matches inside a key ID and not just at its edges.
  const std::string middleSix = members_[7].keyId.substr(9, 6);
  for (const Case& c :
       {Case{"user_id_of_every_key", "example.org", 0},
        Case{"user_id_of_three_keys", "Member 1", 1},  // 1, 10, 11
        Case{"user_id_in_another_case", "MEMBER1", 1},
        Case{"key_id_fragment_of_several", "0x" + fragment, firstHolder},
        Case{"six_digits_inside_the_key_id", "0x" + middleSix, 7},
        Case{"seven_digits", "0x" + members_[5].keyId.substr(8, 7), 5},
        Case{"eight_digits_lower_case", "0x" + std::string(members_[3].keyId.substr(8)), 3}}) {
    // The key IDs come from gpg in capitals. One case turns its pattern to small letters to show
    // that hex digits match in either form; the "0x" in front is small already.
    std::string pattern = c.pattern;
    if (std::string(c.name) == "eight_digits_lower_case")
      std::transform(pattern.begin(), pattern.end(), pattern.begin(),
                     [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    // A file per case, so that a later extraction does not meet the output of an earlier one.
    const std::string file = std::string(c.name) + ".pgp";
    const Outcome result = pgpOnRing({"-kx", pattern, file});
    ASSERT_EQ(result.exitCode, 0) << c.name << result.err;
    EXPECT_EQ(extracted(file), c.first) << c.name << " (" << pattern << ")";
  }
  // -kv lists every key a fragment matches, in key ring order.
  const Outcome listed = pgpOnRing({"-kv", "0x" + fragment});
  // Counts the holders again instead of assuming two, since sharedFragment promises at least two.
  // The plural "keys" in the expected text is right for the same reason.
  int holders = 0;
  for (const Member& member : members_)
    if (member.keyId.substr(8).find(fragment) != std::string::npos) {
      ++holders;
      EXPECT_TRUE(has(listed.out, "/" + member.keyId.substr(8) + " ")) << listed.out;
    }
  EXPECT_TRUE(has(listed.out, std::to_string(holders) + " matching keys found.")) << listed.out;
}

// Follows the same rule of the first match, with the added condition that the key can be used. The
// result is read from the message itself and not from what pgp says.
TEST_P(ManyKeys, EncryptionTakesTheFirstUsableMatch) {
  const Outcome plain = pgpOnRing({"-e", "note.txt", "Member 1", "-o", "first.pgp"});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_EQ(recipient("first.pgp"), 1);
  // The last six digits of the key ID, from position 10 to 15, typed as a fragment.
  const Outcome inside =
      pgpOnRing({"-e", "note.txt", "0x" + members_[9].keyId.substr(10, 6), "-o", "inside.pgp"});
  ASSERT_EQ(inside.exitCode, 0) << inside.err;
  EXPECT_EQ(recipient("inside.pgp"), 9);

  // Member 1 disabled: "Member 1" now means Member 10, the next usable match.
  ASSERT_EQ(ring_->gpg({"--edit-key", members_[1].fingerprint, "disable", "save"}).exitCode, 0);
  const Outcome skipped = pgpOnRing({"-e", "note.txt", "Member 1", "-o", "skipped.pgp"});
  // Enables the key again before the result is looked at: the ring is shared, and an ASSERT that
  // failed first would leave Member 1 disabled for the tests that follow.
  ring_->gpg({"--edit-key", members_[1].fingerprint, "enable", "save"});
  ASSERT_EQ(skipped.exitCode, 0) << skipped.err;
  EXPECT_EQ(recipient("skipped.pgp"), 10);
}

// Runs the suite once for each way of finding keys. The names replace the plain numbers 0 and 1 in
// the test report.
INSTANTIATE_TEST_SUITE_P(Lookups, ManyKeys, testing::Values(false, true), [](const auto& info) {
  return std::string(info.param ? "through_gpg_search" : "key_store_read_directly");
});

// Keys of every kind a listing shows, listed from the key store read
// directly and through gpg's own listing: the two must be the same, line
// for line, whichever keys the key store alone can settle.
class AssortedKeys : public PgpCommands {
 protected:
  static void SetUpTestSuite() {
    ring_ = new GnuPGHome;
    // Makes a key without a pass phrase. Options passed in extra come before the command, where
    // gpg takes options such as the faked time.
    const auto make = [](const std::string& userId, const std::string& algorithm,
                         const std::string& expiry, std::vector<std::string> extra = {}) {
      extra.insert(extra.end(), {"--pinentry-mode", "loopback", "--passphrase", "",
                                 "--quick-gen-key", userId, algorithm, "default", expiry});
      const Outcome made = ring_->gpg(extra);
      ASSERT_EQ(made.exitCode, 0) << userId << made.err;
    };
    // Makes gpg believe it is 1 January 2020. A key made then with a life of one day has long
    // expired, and no test has to wait for it.
    const std::vector<std::string> in2020 = {"--faked-system-time", "20200101T000000"};
    // The order of these calls fixes the indices used below: Ann is 5, Renewed 7, Revoked 8 and
    // Disabled 9. A key added in the middle shifts them all. The sizes and algorithms differ so
    // that the listing's columns are tested as well.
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
    // Every preparation step has to succeed, since a step that failed would leave a plainer ring
    // on which the two listings agree too easily.
    const auto gpgOk = [](std::vector<std::string> args) {
      args.insert(args.begin(), {"--pinentry-mode", "loopback", "--passphrase", ""});
      const Outcome done = ring_->gpg(args);
      ASSERT_EQ(done.exitCode, 0) << args.back() << done.err;
    };
    const std::string& ann = keys_[5].fingerprint;
    // The user ID holds a control character, which a listing must not pass on raw, and a colon,
    // which is also the separator of gpg's machine-readable listing. Quotation marks and letters
    // outside ASCII, by contrast, have to come through as they are.
    gpgOk({"--quick-add-uid", ann, "Ann \x1b[31m: at \"work\" \xc3\xa9t\xc3\xa9"});
    gpgOk({"--quick-add-uid", ann, "Anne (old)"});
    // The key keeps two valid user IDs beside this revoked one, which the listing is still
    // expected to show.
    gpgOk({"--quick-revoke-uid", ann, "Anne (old)"});
    // Renewed: its first self-signature, which expired in 2020, stays
    // beside the new one without expiry; gpg goes by the newer.
    const fs::path old = ring_->dir() / "renewed-2020.pgp";
    // The export has to come before the new expiry is set, because it saves the key with its 2020
    // signature. Importing it later merges that signature back in.
    gpgOk({"--output", old.string(), "--export", keys_[7].fingerprint});
    gpgOk({"--quick-set-expire", keys_[7].fingerprint, "0"});
    gpgOk({"--import", old.string()});
    std::string revocation =
        slurp(ring_->dir() / "openpgp-revocs.d" / (keys_[8].fingerprint + ".rev"));
    // gpg puts a colon in front of the armour of the revocation it stores with a new key, so that
    // it cannot be imported by accident. Taking away that one character makes it a certificate gpg
    // accepts. If the text were not found, erase would throw and the setup would stop.
    revocation.erase(revocation.find(":-----BEGIN"), 1);
    spit(ring_->dir() / "revocation.asc", revocation);
    gpgOk({"--import", (ring_->dir() / "revocation.asc").string()});
    gpgOk({"--edit-key", keys_[9].fingerprint, "disable", "save"});
  }
  static void TearDownTestSuite() {
    delete ring_;
    keys_.clear();
  }
  // Sets the way of searching for one call and takes the setting back afterwards, so a test can
  // use both ways in turn on the same ring.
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

// Compares complete outputs, so a difference in order, spacing, escaping or count shows up. The
// commands cover the whole ring, fingerprints, a user ID in capitals, two matches ("2020"), digits
// inside a key ID and no match.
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
  // Two equal listings could both be wrong, so one is also checked against fixed texts.
  const std::string listed = pgpOnRing({"-kv"}, false).out;
  // The sizes are right-aligned, which is why "pub  1024/" has one blank fewer than "pub   256/".
  // The mark "@" of a disabled key takes the place of a blank. "2020/01/01 Renewed 2020" has the
  // date and the name side by side, so no expiry mark stands between them. Ten keys are counted
  // although Ann has several user IDs.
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
  // As with the other ring, the keys are made once and the way of searching is set for each test.
  void SetUp() override {
    PgpCommands::SetUp();
    searchedByGpg(*ring_, GetParam());
  }
  // Each block ends with %commit, so several can be joined in one file and gpg makes one key after
  // the other, in that order.
  static std::string parameters(const std::string& name, const std::string& expiry) {
    return "Key-Type: eddsa\nKey-Curve: ed25519\nKey-Usage: sign\nSubkey-Type: ecdh\n"
           "Subkey-Curve: cv25519\nSubkey-Usage: encrypt\nName-Real: " +
           name + "\nExpire-Date: " + expiry + "\n%no-protection\n%commit\n";
  }
  static void SetUpTestSuite() {
    ring_ = new GnuPGHome;
    const fs::path params = ring_->dir() / "keys.params";
    // The ring is made in three runs, because the faked time applies to a whole run of gpg. The
    // order gives the indices the tests use: 0 revoked, 1 expired, 2 disabled, 3 with the accented
    // name, 4 and 5 usable.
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
    // A key that was not made would shift the indices after it, and the tests would then expect
    // the wrong keys.
    ASSERT_EQ(keys_.size(), 6u);
    // The revocation gpg made with the key, imported.
    std::string revocation =
        slurp(ring_->dir() / "openpgp-revocs.d" / (keys_[0].fingerprint + ".rev"));
    // Removes the colon that gpg sets before the armour to prevent an import by accident.
    revocation.erase(revocation.find(":-----BEGIN"), 1);
    spit(ring_->dir() / "revocation.asc", revocation);
    ASSERT_EQ(ring_->gpg({"--import", (ring_->dir() / "revocation.asc").string()}).exitCode, 0);
    // Done after the keys were read into the list, which is fine because disabling changes neither
    // the IDs nor the order.
    ASSERT_EQ(ring_->gpg({"--edit-key", keys_[2].fingerprint, "disable", "save"}).exitCode, 0);
  }
  static void TearDownTestSuite() {
    delete ring_;
    keys_.clear();
  }
  // The first usable key (4 on) whose 8-digit key ID holds a fragment of
  // the unusable key's: PGP 2.6's choice for that fragment.
  static std::pair<std::string, int> fragmentOf(int unusable) {
    // Starts with a single digit and goes up to three. Index 3 is the first key that is neither
    // revoked, expired nor disabled, so the search for a holder begins there and the first one
    // found is the expected choice.
    for (size_t length = 1; length <= 3; ++length)
      for (size_t at = 8; at + length <= 16; ++at) {
        const std::string fragment = keys_[unusable].keyId.substr(at, length);
        for (size_t j = 3; j < keys_.size(); ++j)
          if (keys_[j].keyId.substr(8).find(fragment) != std::string::npos)
            return {fragment, static_cast<int>(j)};
      }
    // Tells the caller that the key shares no fragment with a usable one. The test then leaves
    // that case out instead of failing, since the key IDs are different in each run.
    return {"", -1};
  }
  Outcome pgpOnRing(std::vector<std::string> args) const {
    args.insert(args.begin(), PGP_PROGRAM);
    return run(args, {{"PGPPATH", ring_->dir().string()}}, work_);
  }
  // The key (index) whose encryption subkey, or whose primary key for a
  // signature, a file's packets name.
  int named(const std::string& file) const {
    // The search goes by index, so if a file named one of the unusable keys 0 to 2, that index
    // would be returned and the comparison with a usable key would fail.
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

// Each case needs one of two outcomes: a file made with the expected key, or a refusal that gives
// the reason and leaves no file. The cases run in one test because several of them depend on key
// IDs that exist only after the keys are made.
TEST_P(UnusableFirstMatches, EncryptionAndSigningTakeTheFirstUsableKey) {
  struct Case {
    std::string name;
    std::vector<std::string> args;  // after the file; the output is NAME.pgp
    int key;                        // the key used; -1: none, and nothing written
    std::string refusal = {};       // then what pgp says
  };
  // "member 1" matches keys 0, 1 and 2, which cannot be used, passes over 3 because of its
  // accented letter, and so must arrive at 4. If a pattern matches an unusable key alone, there is
  // nothing to move on to and pgp has to say what is wrong with that key.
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
  // Builds a case for each unusable key whose ID shares digits with a usable one. Such a fragment
  // matches the unusable key first, and pgp has to go on to the usable holder.
  for (int unusable : {0, 1, 2})
    if (const auto [fragment, first] = fragmentOf(unusable); first >= 0)
      cases.push_back(
          {"fragment_of_key_" + std::to_string(unusable), {"-e", "0x" + fragment}, first});
  for (const Case& c : cases) {
    // Puts the file behind the command letters, where pgp expects it. {"-e", "mEmBeR 1"} becomes
    // -e note.txt "mEmBeR 1" +batchmode -o NAME.pgp. In batch mode pgp cannot stop to ask a
    // question.
    std::vector<std::string> args = {c.args[0], "note.txt"};
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    args.insert(args.end(), {"+batchmode", "-o", c.name + ".pgp"});
    const Outcome result = pgpOnRing(args);
    // A refusal is complete with these three checks. There is no file whose packets could be read,
    // so the loop goes on to the next case.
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
  // The blank and the accented letter in the program's name show that pgp passes the path on whole
  // when it starts gpg.
  const fs::path elsewhere = work_ / "gpg finding élsewhere";
  // For an encryption the script walks through its arguments and appends each to the end after
  // dropping it from the front. After one full round they are back in their old order, with the
  // typed ID of key 4 replaced by the fingerprint of key 5. Only an argument equal to that ID is
  // replaced, so a fingerprint from pgp passes unchanged. Other commands go straight to gpg.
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
    // What pgp wrote to standard output is saved as a file, so that both rounds can be examined by
    // the same gpg command.
    if (output == "-") spit(work_ / "standard output.pgp", result.out);
    const std::string packets =
        ring_
            ->gpg({"--list-packets",
                   (work_ / (output == "-" ? "standard output.pgp" : output)).string()})
            .out;
    // Both checks are needed: the message must name key 4, and key 5 must not appear as a second
    // recipient or in a first attempt that was already written.
    EXPECT_TRUE(has(packets, "keyid " + keys_[4].encryptionKeyId)) << output << packets;
    EXPECT_FALSE(has(packets, "keyid " + keys_[5].encryptionKeyId)) << output << packets;
  }
}

// Looks at the listing key by key, so that a mark is checked on the line of the key it belongs to
// and not just somewhere in the output.
TEST_P(UnusableFirstMatches, ListingMarksRevokedExpiredAndDisabledKeys) {
  const Outcome listed = pgpOnRing({"-kv"});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  // Finds a key by "/" and its short ID, then cuts out the line around it. On the first line rfind
  // finds no line break, and adding 1 to npos gives 0, the start of the text. An unlisted key
  // gives an empty string, with which the checks fail.
  const auto lineOf = [&listed](const Member& key) {
    const size_t at = listed.out.find("/" + key.keyId.substr(8) + " ");
    const size_t start = listed.out.rfind('\n', at) + 1;
    return at == std::string::npos ? std::string()
                                   : listed.out.substr(start, listed.out.find('\n', at) - start);
  };
  EXPECT_TRUE(has(lineOf(keys_[0]), "*** KEY REVOKED ***")) << listed.out;
  // A revoked key has no room for the user ID beside the mark, so the ID stands on the next line,
  // moved in by 30 blanks.
  EXPECT_TRUE(
      has(listed.out, "*** KEY REVOKED ***\n" + std::string(30, ' ') + "Member 1 (revoked)\n"))
      << listed.out;
  EXPECT_TRUE(has(lineOf(keys_[1]), " 2020/01/01 *** KEY EXPIRED ***")) << listed.out;
  // Nine characters reach from "pub" to the end of the size, which includes the place after "pub"
  // where a disabled key shows "@".
  EXPECT_EQ(lineOf(keys_[2]).substr(0, 9), "pub@  255") << listed.out;
  EXPECT_TRUE(has(lineOf(keys_[2]), "Member 13 (disabled)")) << listed.out;
  EXPECT_EQ(lineOf(keys_[3]).substr(0, 9), "pub   255") << listed.out;
  EXPECT_TRUE(has(listed.out, "6 matching keys found.")) << listed.out;
}

INSTANTIATE_TEST_SUITE_P(Lookups, UnusableFirstMatches, testing::Values(false, true),
                         [](const auto& info) {
                           return std::string(info.param ? "through_gpg_search"
                                                         : "key_store_read_directly");
                         });

// The full listing is compared as one string, heading and blank line included. Alice comes first
// because the order is that of the key ring and her key was made before Bob's.
TEST_F(PgpCommands, ListingsInPgp26Format) {
  const Outcome all = pgp({"-kv"});
  ASSERT_EQ(all.exitCode, 0) << all.err;
  EXPECT_EQ(all.out, "\nKey ring: '" + (home_->dir() / "pubring.kbx").string() +
                         "'\n"
                         "Type bits/keyID    Date       User ID\n" +
                         listingLine(*home_, aliceId_, "Alice Example <alice@example.org>") +
                         listingLine(*home_, bobId_, "Bob Example <bob@example.org>") +
                         "2 matching keys found.\n");

  // Digits 3 to 6 of Bob's short key ID. One match also changes the last line to the singular.
  const Outcome byId = pgp({"-kv", "0x" + shortId(bobId_).substr(2, 4)});
  EXPECT_TRUE(has(byId.out, listingLine(*home_, bobId_, "Bob Example <bob@example.org>")));
  EXPECT_TRUE(has(byId.out, "1 matching key found.\n"));

  // The user ID is typed in capitals and still has to find Bob.
  const Outcome fingerprint = pgp({"-kvc", "BOB"});
  EXPECT_TRUE(has(fingerprint.out, "          Key fingerprint = ")) << fingerprint.out;

  // "sig!" is gpg's mark for a signature that was checked and found good; here it is Alice's own
  // signature on her key.
  const Outcome check = pgp({"-kc", "alice"});
  EXPECT_TRUE(has(check.out, "sig!      " + shortId(aliceId_))) << check.out;
}

// The output names are given without an ending, so pgp has to add one: .asc with the letter a,
// .pgp without it. The second key is chosen by the first six digits of its ID.
TEST_F(PgpCommands, ExtractAndAddKeys) {
  ASSERT_EQ(pgp({"-kxa", "bob", "bobkey"}).exitCode, 0);
  ASSERT_TRUE(fs::exists(work_ / "bobkey.asc"));
  ASSERT_EQ(pgp({"-kx", "0x" + shortId(aliceId_).substr(0, 6), "alicekey"}).exitCode, 0);
  ASSERT_TRUE(fs::exists(work_ / "alicekey.pgp"));

  // An empty home shows that the extracted file carries the key by itself. The listing there must
  // show Bob and count one key.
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

// Words after "--" are files and user IDs whatever they begin with, and a
// name with a directory in front is never an option.
TEST_F(PgpCommands, FileNamesThatLookLikeOptions) {
  // Taken as an option, this name would mean "-o evil". The check further down that no file "evil"
  // exists shows that it was not.
  spit(work_ / "-oevil", plainText);
  const Outcome encrypted = pgpAsAlice({"-e", "--", "-oevil", "bob"});
  ASSERT_EQ(encrypted.exitCode, 0) << encrypted.err;
  EXPECT_FALSE(fs::exists(work_ / "evil"));
  EXPECT_TRUE(has(gpgDecrypt("-oevil.pgp", bobPass).out, "The quick brown fox"));

  // The plaintext is removed so that decrypting has to create it again under its own name. This
  // time "./" in front does the work of "--".
  fs::remove(work_ / "-oevil");
  const Outcome decrypted = pgp({"./-oevil.pgp"}, {{"PGPPASS", bobPass}});
  ASSERT_EQ(decrypted.exitCode, 0) << decrypted.err;
  EXPECT_EQ(slurp(work_ / "-oevil"), plainText);

  // Files named like a setting and like standard input. A "-" in the place of a recipient is
  // looked up as a user ID and not found, while a "-" in the place of the input is the file of
  // that name, encrypted to "-.pgp".
  spit(work_ / "+force", plainText);
  spit(work_ / "-", plainText);
  const Outcome settingLike = pgpAsAlice({"-e", "--", "+force", "bob", "-"});
  EXPECT_EQ(settingLike.exitCode, 21) << settingLike.err;  // "-" names a user ID here
  EXPECT_TRUE(has(settingLike.err, "'-' not found")) << settingLike.err;
  // Uses the same "-" file, now as the input, so its position alone decides what it means.
  const Outcome dashFile = pgpAsAlice({"-e", "--", "-", "bob"});
  ASSERT_EQ(dashFile.exitCode, 0) << dashFile.err;
  EXPECT_TRUE(has(gpgDecrypt("-.pgp", bobPass).out, "The quick brown fox"));
  spit(work_ / "-&1", plainText);  // gpg's way of naming descriptor 1
  const Outcome descriptorLike = pgpAsAlice({"-e", "--", "-&1", "bob"});
  ASSERT_EQ(descriptorLike.exitCode, 0) << descriptorLike.err;
  EXPECT_TRUE(has(gpgDecrypt("-&1.pgp", bobPass).out, "The quick brown fox"));

  // "-u" after "--" is a user ID to search for. No key matches, and an empty listing counts as
  // success with exit code 0.
  const Outcome listing = pgp({"-kv", "--", "-u"});
  EXPECT_EQ(listing.exitCode, 0) << listing.err;
  EXPECT_TRUE(has(listing.out, "0 matching keys found.")) << listing.out;
}

// A run that died (SIGKILL, a power cut) on a file system without unnamed
// files left its scratch file behind; another run still holds its own,
// locked. The next run wipes the first, whether gpg writes the output file
// (and the sweep runs while it works) or pgp writes it itself (the armour).
TEST_F(PgpCommands, ScratchFileOfARunThatDiedIsWipedByTheNext) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-e", "+force", "note.txt", "bob"},
        {"-ea", "+force", "note.txt", "bob", "+armor_version=2.6.2"}}) {
    // Both names begin with ".pgp-", and the two files differ for the next run only in that one is
    // locked. The lock, not the age or the name, tells a dead run's file from a live one's.
    const fs::path leftover = work_ / ".pgp-note-Ab3dE9";
    const fs::path inUse = work_ / ".pgp-other.pgp-Zz9yX8";
    spit(leftover, plainText);
    spit(inUse, "written by a run that is still going");
    // An open descriptor keeps the contents reachable after the name is gone, which is the one way
    // to see whether they were overwritten before the file was deleted.
    const int kept = open(leftover.c_str(), O_RDONLY | O_CLOEXEC);  // to read it once it is gone
    const int held = open(inUse.c_str(), O_RDWR | O_CLOEXEC);
    // An flock lock belongs to the opened file, so when pgp opens the same file by itself it meets
    // this lock as held by another.
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    const Outcome result = pgpAsAlice(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_FALSE(fs::exists(leftover)) << args[0];
    // The buffer starts with "x" and not with zeros, so a read that returned too little could not
    // pass for a wiped file.
    std::string wiped(plainText.size(), 'x');
    // The full size must still be readable: the file was overwritten in place and not cut short,
    // which would leave the old blocks on the disk.
    EXPECT_EQ(pread(kept, wiped.data(), wiped.size(), 0), ssize_t(wiped.size()));
    EXPECT_TRUE(onlyZeros(wiped)) << args[0] << ": the plaintext it held was overwritten first";
    EXPECT_EQ(slurp(inUse), "written by a run that is still going");
    close(kept);
    // Closing gives up the lock as well, so the next round starts with fresh files and a lock of
    // its own.
    close(held);
  }
}

// Directory encryption runs one pgp per processor in the same folder: each
// run's sweep for leftovers meets the scratch names of the others' wipes
// and takes none of them, so every run ends with success and its file
// encrypted and wiped, and nothing is left under a scratch name.
TEST_F(PgpCommands, RunsSideBySideTakeNoneOfEachOthersScratchFiles) {
  const GnuPGHome home("/tmp/pgp side by side \xc3\x86r\xc3\xb8-XXXXXX", false);
  spit(home.dir() / "gpg.conf", "s2k-count 65536\n");
  const fs::path folder = work_ / "Ordner \xc3\xa4";
  fs::create_directory(folder);
  constexpr int files = 600;
  for (int i = 0; i < files; ++i)
    spit(folder / ("Brief " + std::to_string(i) + " \xc3\xa4.txt"), plainText);
  const Outcome result =
      run({"sh", "-c",
           "for f in *.txt; do printf '%s\\0' \"$f\"; done | "
           "xargs -0 -P15 -n1 \"$0\" -cw +verbose=0 +batchmode -z 'side by side'",
           PGP_PROGRAM},
          {{"PGPPATH", home.dir().string()}}, folder);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  int encrypted = 0, left = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    encrypted += name.size() > 4 && name.substr(name.size() - 4) == ".pgp" && name[0] != '.';
    left += name[0] == '.' || (name.size() > 4 && name.substr(name.size() - 4) == ".txt");
  }
  EXPECT_EQ(encrypted, files);
  EXPECT_EQ(left, 0) << "plain files or scratch files left";
}

// Killed as it puts a plaintext over an existing file, pgp leaves its
// scratch copy owner-only (the next run writing there removes it), and the
// existing file as it was.
struct KilledOutputCase {
  const char* name;
  std::vector<std::string> args;
  std::string target;  // the existing file it replaces
};

void PrintTo(const KilledOutputCase& c, std::ostream* os) { *os << c.name; }

class KilledOutput : public PgpCommands, public testing::WithParamInterface<KilledOutputCase> {};

TEST_P(KilledOutput, LeavesNoScratchCopyOthersCanRead) {
  const KilledOutputCase& c = GetParam();
  ASSERT_EQ(pgpAsAlice({"-e", "note.txt", "bob", "-o", "Nachricht \xc3\xa4.pgp"}).exitCode, 0);
  spit(work_ / c.target, "the file that was there");
  std::vector<std::string> args = c.args;
  args.insert(args.begin(), PGP_PROGRAM);
  ASSERT_TRUE(runKilledAt(args, {{"PGPPATH", home_->dir().string()}, {"PGPPASS", bobPass}}, work_,
                          FileCall::Rename, c.target));
  EXPECT_EQ(slurp(work_ / c.target), "the file that was there");
  int scratch = 0;
  for (const auto& entry : fs::directory_iterator(work_)) {
    if (!entry.path().filename().string().starts_with(".pgp-")) continue;
    ++scratch;
    EXPECT_EQ(entry.status().permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none)
        << entry.path() << " holds plaintext";
    EXPECT_TRUE(has(slurp(entry.path()), "quick brown fox")) << entry.path();
  }
  EXPECT_EQ(scratch, 1);
  ASSERT_EQ(pgpAsAlice({"-e", "+force", "note.txt", "bob"}).exitCode, 0);
  for (const auto& entry : fs::directory_iterator(work_))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".pgp-")) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(OverAnExistingFile, KilledOutput,
                         testing::Values(KilledOutputCase{"decryption",
                                                          {"Nachricht \xc3\xa4.pgp", "+force"},
                                                          "Nachricht \xc3\xa4"},
                                         KilledOutputCase{"clear_signing",
                                                          {"-sta", "note.txt", "+clearsig=on",
                                                           "+force", "-u", "bob"},
                                                          "note.asc"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A wipe killed on its way leaves the plaintext's name holding the whole
// plaintext or nothing, never random bytes that look like it; the
// encrypted copy is complete, and the next run writing there removes what
// is left of the wipe.
class KilledWipe : public PgpCommands, public testing::WithParamInterface<FileCall> {};

TEST_P(KilledWipe, LeavesThePlaintextOrNothingUnderItsName) {
  const std::string name = "Notiz \xc3\xb6.txt";
  const std::string text = plainText + std::string(100000, 'x');
  spit(work_ / name, text);
  ASSERT_TRUE(runKilledAt({PGP_PROGRAM, "-ew", name, "bob", "+batchmode"},
                          {{"PGPPATH", home_->dir().string()}}, work_, GetParam(), name));
  if (fs::exists(work_ / name)) {
    EXPECT_EQ(slurp(work_ / name), text);
  }
  if (GetParam() == FileCall::Unlink) {
    EXPECT_FALSE(fs::exists(work_ / name));
  }
  const Outcome decrypted = gpgDecrypt("Notiz \xc3\xb6.pgp", bobPass);
  EXPECT_EQ(decrypted.exitCode, 0) << decrypted.err;
  EXPECT_TRUE(has(decrypted.out, text));
  ASSERT_EQ(pgpAsAlice({"-e", "+force", "note.txt", "bob"}).exitCode, 0);
  for (const auto& entry : fs::directory_iterator(work_))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".pgp-")) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(Wipe, KilledWipe, testing::Values(FileCall::Rename, FileCall::Unlink),
                         [](const auto& info) {
                           return std::string(info.param == FileCall::Rename
                                                  ? "before_it_begins"
                                                  : "once_overwritten_before_removal");
                         });

// Listings, as the key table reads them from "pgpkeys.tab" (standard output
// redirected), and verdicts show a user ID's control characters escaped.
// A key nobody trusted has certified: pgp warns and asks before it uses
// it (gpg's own check refuses it first); +force uses it without asking.
TEST_F(PgpCommands, UncertifiedRecipientIsAskedAbout) {
  // A new home into which Bob's key was merely imported. No key there has certified it, so pgp
  // cannot tell that it is really Bob's.
  GnuPGHome other;
  const fs::path bobKey = work_ / "bob key.asc";
  ASSERT_EQ(
      home_->gpg({"--armor", "--output", bobKey.string(), "--export", "bob@example.org"}).exitCode,
      0);
  ASSERT_EQ(other.gpg({"--import", bobKey.string()}).exitCode, 0);
  const std::map<std::string, std::string> env = {{"PGPPATH", other.dir().string()}};
  // By name, and by the key ID the recipient picker writes.
  for (const std::string& bob : {std::string("bob"), "0x" + shortId(bobId_)}) {
    // In batch mode pgp cannot ask, so it has to refuse. The message still names the key by its
    // short ID, which lets the user see which one is meant.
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
    // The next round first expects that no note.pgp is written, so the file from this round has to
    // go.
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
  // makes gpg consider one's own key too, and pgp then works once more).
  ASSERT_EQ(other.gpg({"--check-trustdb"}).exitCode, 0);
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
  const std::string runs = slurp(work_ / "runs");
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
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PgpCommands, UserIdsShowTheirControlCharactersEscaped) {
  GnuPGHome other;
  // The home has this one key pair, so it is also the key that signs below without -u.
  other.makeKey(hostileUserId, "mallory pass");
  const std::map<std::string, std::string> env = {{"PGPPATH", other.dir().string()},
                                                  {"PGPPASS", "mallory pass"}};
  // The three listing commands have to escape the same user ID in the same way, whether they add
  // fingerprints or signatures.
  for (const char* command : {"-kv", "-kvc", "-kc"}) {
    const Outcome listing = run({PGP_PROGRAM, command}, env, work_);
    ASSERT_EQ(listing.exitCode, 0) << command << listing.err;
    EXPECT_TRUE(has(listing.out, " " + hostileShown + "\n")) << command << listing.out;
    // Looks for the raw escape and bell characters themselves, which could change what a terminal
    // shows.
    EXPECT_EQ(listing.out.find_first_of("\x1b\x07"), std::string::npos) << command;
    // A line break passed on from a user ID would let the ID begin a line of its own, one that
    // reads like pgp's verdict. The search therefore includes the line break in front of the
    // words.
    EXPECT_FALSE(has(listing.out, "\nGood signature")) << command;
  }
  // Signs and checks in the same home, so the signature is good and the verdict has to quote the
  // user ID.
  ASSERT_EQ(run({PGP_PROGRAM, "-sb", "note.txt"}, env, work_).exitCode, 0);
  const Outcome checked = run({PGP_PROGRAM, "note.sig"}, env, work_);
  ASSERT_EQ(checked.exitCode, 0) << checked.err;
  EXPECT_TRUE(has(checked.err, "Good signature from user \"" + hostileShown + "\"."))
      << checked.err;
  EXPECT_EQ(checked.err.find_first_of("\x1b\x07"), std::string::npos);
  EXPECT_FALSE(has(checked.err, "\nGood signature from user \"Alice\"")) << checked.err;
}

// A small disk of its own (tmpfs) for the test's lifetime; mounting needs
// root, as CI has it.
class SmallDisk {
 public:
  // A failed mount does not throw; it is remembered, and the test decides by mounted() whether to
  // skip. Without that question it would run on the ordinary disk, which does not fill up.
  explicit SmallDisk(const fs::path& path, const std::string& size = "16k") : path_(path) {
    fs::create_directories(path);
    mounted_ = ::mount("pgp-test", path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~SmallDisk() {
    // A detached unmount succeeds even if something still has a file open there; the disk then
    // goes when the last user lets go. Without a successful mount there is nothing to undo.
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  // A copy would unmount the disk in its own destructor, while the first object is still in use.
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }

 private:
  fs::path path_;
  bool mounted_ = false;
};

// A small file system that fills up: every command names the full disk as
// the cause, writes nothing, and leaves the space as it found it.
struct FullDiskCase {
  // The commands run with the small disk as their directory, so the names in args and output are
  // relative to it.
  const char* name;
  std::vector<std::string> args;
  std::string output;  // the file that cannot be written
};

void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.name; }

class OnAFullDisk : public PgpCommands, public testing::WithParamInterface<FullDiskCase> {
 protected:
  void SetUp() override {
    PgpCommands::SetUp();
    disk_ = std::make_unique<SmallDisk>(work_ / "small disk", "1m");
    // Skipping in SetUp keeps the test body from running, while TearDown still runs.
    if (!disk_->mounted()) GTEST_SKIP() << "a small disk cannot be mounted here (needs root)";
  }
  void TearDown() override {
    // The disk is mounted inside the work directory, so it has to be gone before the base class
    // takes that down.
    disk_.reset();
    PgpCommands::TearDown();
  }
  std::unique_ptr<SmallDisk> disk_;
};

TEST_P(OnAFullDisk, NamesTheCauseAndWritesNothing) {
  const FullDiskCase& c = GetParam();
  const fs::path disk = work_ / "small disk";
  // 400 KiB of text and a message of about the same size made from it leave roughly 224 KiB of the
  // 1 MiB disk. Both fit, and a third file of that size does not, so each command runs out of
  // space in the middle of writing.
  std::string text(400 << 10, '\0');
  unsigned state = 7;
  // A simple generator with a fixed start gives the same bytes in each run. They do not compress,
  // so the output cannot shrink enough to fit. The arithmetic is unsigned and may therefore
  // overflow.
  for (char& byte : text) byte = static_cast<char>((state = state * 1103515245 + 12345) >> 16);
  spit(disk / "big.txt", text);
  // Serves the cases that decrypt; for the others it takes up the space.
  const Outcome made = home_->gpg({"--pinentry-mode", "loopback", "--passphrase", alicePass, "-u",
                                   aliceId_, "-r", "alice", "-o", "big.pgp", "-es", "big.txt"},
                                  disk);
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::map<std::string, std::string> before = {{"big.txt", text},
                                                     {"big.pgp", slurp(disk / "big.pgp")}};
  // The free blocks are counted with both input files in place and compared again at the end, so
  // the difference is due to pgp alone.
  struct statvfs space {};
  statvfs(disk.c_str(), &space);
  const auto freeBefore = space.f_bfree;

  std::vector<std::string> args = c.args;
  args.insert(args.begin(), PGP_PROGRAM);
  const Outcome result =
      run(args, {{"PGPPATH", home_->dir().string()}, {"PGPPASS", alicePass}}, disk);
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_TRUE(
      has(result.err, "Cannot write output file '" + c.output + "': No space left on device."))
      << result.err;
  // gpg's failure to write must not be reported as a wrong pass phrase, which would send the user
  // looking in the wrong place.
  EXPECT_FALSE(has(result.err, "pass phrase")) << result.err;
  std::map<std::string, std::string> after;
  for (const fs::directory_entry& entry : fs::directory_iterator(disk))
    after[entry.path().filename().string()] = slurp(entry.path());
  EXPECT_EQ(after, before) << "files changed";
  statvfs(disk.c_str(), &space);
  // Space can be in use without a name in the directory, so comparing the files alone would not
  // show it.
  EXPECT_EQ(space.f_bfree, freeBefore) << "space taken";
}

// The armour cases give no -o, so the expected name big.asc is the one pgp derives by itself. The
// one with a version text differs from the one without in that pgp writes the armour and not gpg.
INSTANTIATE_TEST_SUITE_P(
    Writing, OnAFullDisk,
    testing::Values(
        FullDiskCase{"signing", {"-s", "big.txt", "-o", "signed.pgp"}, "signed.pgp"},
        FullDiskCase{"encrypting", {"-e", "big.txt", "alice", "-o", "out.pgp"}, "out.pgp"},
        FullDiskCase{"armouring", {"-sa", "big.txt"}, "big.asc"},
        FullDiskCase{
            "armouring_with_version", {"-sa", "+armor_version=2.6.2", "big.txt"}, "big.asc"},
        FullDiskCase{"conventional", {"-c", "big.txt", "-z", "secret", "-o", "c.pgp"}, "c.pgp"},
        FullDiskCase{"decrypting", {"big.pgp", "-o", "plain"}, "plain"},
        FullDiskCase{"separating_the_signature", {"-b", "big.pgp", "-o", "plain"}, "plain"}),
    [](const auto& info) { return std::string(info.param.name); });

// No arguments at all and -h do the same: the help goes to standard output and the exit code is 0,
// as asking for help is no error.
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
  // A loader that picked one of these files would stop with an error, since they are not
  // libraries. The usual help text therefore shows that they were passed over.
  const Outcome usage = pgp({"-h"});
  EXPECT_EQ(usage.exitCode, 0) << usage.err;
  EXPECT_TRUE(has(usage.out, "pgp -e textfile her_userid")) << usage.err;
}

// Decryption with -b: the plaintext, and beside it the signature as a file
// of its own that gpg checks against that plaintext.
struct SeparateCase {
  const char* name;
  std::vector<std::string>
      make;  // gpg's arguments making "msg" from note.txt (or from standard input)
  // The letters vary on purpose: -b alone, with a for an armoured signature, with p for the stored
  // name and together with m and d.
  std::vector<std::string> args;  // pgp's
  // The pass phrase pgp receives. Most messages are for Bob; the conventional one is encrypted
  // with Alice's phrase and needs that instead.
  std::string pass = bobPass;
  bool fromStandardInput = false;  // gpg does not know the size: partial lengths
  // An armoured signature is expected either because the message itself was armoured or because
  // the a was given with -b.
  bool armouredSignature = false;
  bool signedMessage = true;
  std::string plaintextFile = "msg";  // "" when shown on the screen
};

class SeparateSignatures : public PgpCommands, public testing::WithParamInterface<SeparateCase> {};

// gpg makes the message, pgp takes it apart, and gpg checks the separated signature against the
// known text. pgp's own word that the signature is good is thus not the only evidence.
TEST_P(SeparateSignatures, LeaveThePlaintextAndACertificateGpgAccepts) {
  const SeparateCase& c = GetParam();
  std::string text = plainText;
  // 4000 lines of about 50 bytes make roughly 200 kB, enough for gpg to write the data in several
  // parts when it cannot know the size beforehand.
  if (c.fromStandardInput) {
    for (int i = 0; i < 4000; ++i)
      text += "line " + std::to_string(i) + " of a text long enough for several parts\n";
    spit(work_ / "note.txt", text);
  }
  std::vector<std::string> make = {"--pinentry-mode", "loopback", "--passphrase",
                                   alicePass,         "-u",       aliceId_};
  make.insert(make.end(), c.make.begin(), c.make.end());
  // Without a file name gpg reads standard input, which is connected to note.txt in that case and
  // to /dev/null otherwise.
  if (!c.fromStandardInput) make.push_back("note.txt");
  const Outcome made =
      home_->gpg(make, work_, c.fromStandardInput ? work_ / "note.txt" : fs::path("/dev/null"));
  ASSERT_EQ(made.exitCode, 0) << made.err;
  // With the source gone, the plaintext found afterwards must have come out of the message.
  fs::remove(work_ / "note.txt");

  const Outcome result = pgp(c.args, {{"PGPPASS", c.pass}});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // An empty name means that the text was to be shown, and then standard output must hold the text
  // and nothing else.
  if (c.plaintextFile.empty())
    EXPECT_EQ(result.out, text);
  else
    EXPECT_EQ(slurp(work_ / c.plaintextFile), text);
  for (const fs::directory_entry& entry : fs::directory_iterator(work_))
    EXPECT_FALSE(has(entry.path().filename().string(), ".pgp-"))
        << "temporary file left: " << entry.path();

  const fs::path signature = work_ / "msg.sig";
  // A message without a signature is no error: the plaintext is delivered, pgp says that it was
  // not signed, and no signature file may appear.
  if (!c.signedMessage) {
    EXPECT_FALSE(fs::exists(signature));
    EXPECT_TRUE(has(result.err, "not signed")) << result.err;
    return;
  }
  ASSERT_TRUE(fs::exists(signature)) << result.err;
  // rfind with position 0 looks at the beginning only, so this asks whether the file starts with
  // the armour header. The comparison also fails if armour appears where none was asked for.
  EXPECT_EQ(slurp(signature).rfind("-----BEGIN PGP SIGNATURE-----\n", 0) == 0, c.armouredSignature);
  EXPECT_TRUE(has(result.err, "Good signature from user \"Alice Example")) << result.err;
  // The expected text is written to a file of its own, so the check works for the case that shows
  // the plaintext on the screen as well.
  spit(work_ / "checked.txt", text);
  const Outcome checked =
      home_->gpg({"--verify", signature.string(), (work_ / "checked.txt").string()});
  EXPECT_EQ(checked.exitCode, 0) << checked.err;
  EXPECT_TRUE(has(checked.out, "[GNUPG:] GOODSIG " + aliceId_)) << checked.out;
}

// The cases differ in what surrounds the signature inside the message: the kinds of compression,
// none at all, parts of unknown total size, text mode, a stored name, and encryption by key, by
// pass phrase or not at all. pgp has to find the signature in each of them.
INSTANTIATE_TEST_SUITE_P(
    Decryption, SeparateSignatures,
    testing::Values(
        SeparateCase{"zlib",
                     {"-es", "--compress-algo", "zlib", "-r", "bob", "-o", "msg.pgp"},
                     {"-b", "msg.pgp"}},
        SeparateCase{"zip_armoured",
                     {"-es", "-a", "--compress-algo", "zip", "-r", "bob", "-o", "msg.asc"},
                     {"-b", "msg.asc"},
                     bobPass,
                     false,
                     true},
        SeparateCase{"bzip2_partial_lengths",
                     {"-es", "--compress-algo", "bzip2", "-r", "bob", "-o", "msg.pgp"},
                     {"-b", "msg.pgp"},
                     bobPass,
                     true},
        SeparateCase{"uncompressed_partial_lengths",
                     {"-es", "--compress-algo", "none", "-r", "bob", "-o", "msg.pgp"},
                     {"-b", "msg.pgp"},
                     bobPass,
                     true},
        SeparateCase{"text_mode_armour_asked",
                     {"-es", "--textmode", "-r", "bob", "-o", "msg.pgp"},
                     {"-ba", "msg.pgp"},
                     bobPass,
                     false,
                     true},
        SeparateCase{"all_front_end_letters",
                     {"-es", "-r", "bob", "-o", "msg.pgp"},
                     {"-pmbd", "msg.pgp"},
                     bobPass,
                     false,
                     false,
                     true,
                     ""},
        SeparateCase{"stored_name_kept",
                     {"-es", "-r", "bob", "--set-filename", "msg", "-o", "cipher.pgp"},
                     {"-pb", "cipher.pgp"}},
        // One pass phrase both unlocks Alice's key and encrypts.
        SeparateCase{"conventional_signed", {"-cs", "-o", "msg.pgp"}, {"-b", "msg.pgp"}, alicePass},
        SeparateCase{"signed_not_encrypted", {"-s", "-o", "msg.pgp"}, {"-b", "msg.pgp"}},
        SeparateCase{"not_signed",
                     {"-e", "-r", "bob", "-o", "msg.pgp"},
                     {"-b", "msg.pgp"},
                     bobPass,
                     false,
                     false,
                     false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PgpCommands, SeparatedSignatureOfChangedTextIsBadAndNothingIsReplaced) {
  ASSERT_EQ(pgpAsAlice({"-es", "note.txt", "bob", "-o", "msg.pgp"}).exitCode, 0);
  // The signature file is in the way before the first run. Without +force and with no question
  // allowed, pgp has to stop with 4 and keep what is there.
  spit(work_ / "msg.sig", "precious");
  const Outcome refused = pgp({"-b", "+batchmode", "msg.pgp"}, {{"PGPPASS", bobPass}});
  EXPECT_EQ(refused.exitCode, 4) << refused.err;
  EXPECT_EQ(slurp(work_ / "msg.sig"), "precious");

  // Clears both output names, so the next run can write its pair of files freely.
  fs::remove(work_ / "msg.sig");
  fs::remove(work_ / "msg");
  ASSERT_EQ(pgp({"-b", "msg.pgp"}, {{"PGPPASS", bobPass}}).exitCode, 0);
  spit(work_ / "msg", plainText + "changed\n");
  // The text beside the separated signature has been changed since, and pgp finds it by the name
  // msg. Exit code 30 shows that the signature is tied to the contents and not just to the name.
  const Outcome bad = pgp({"msg.sig"});
  EXPECT_EQ(bad.exitCode, 30) << bad.err;

  // +force permits replacing the old files, but only a successful decryption may do so. With a
  // wrong pass phrase the changed text has to stay.
  const Outcome wrong = pgp({"-b", "+force", "msg.pgp"}, {{"PGPPASS", "wrong"}});
  EXPECT_EQ(wrong.exitCode, 31) << wrong.err;
  EXPECT_EQ(slurp(work_ / "msg"), plainText + "changed\n");
}

TEST_F(PgpCommands, RemovingOneOfSeveralUserIdsNeedsATerminal) {
  // Removing a user ID changes the key, so Carol is made in a home of her own.
  GnuPGHome other;
  other.makeCarolWithTwoUserIds();
  // "at work" matches one of her two user IDs. What to remove, the ID or the whole key, is a
  // question for the user, and in batch mode it cannot be put, so pgp refuses with 4 and gpg must
  // still list the user ID.
  const Outcome refused = run({PGP_PROGRAM, "-kr", "at work", "+batchmode"},
                              {{"PGPPATH", other.dir().string()}}, work_);
  EXPECT_EQ(refused.exitCode, 4) << refused.err;
  EXPECT_TRUE(has(refused.err, "+batchmode asks nothing")) << refused.err;
  EXPECT_TRUE(has(other.colons("--list-keys"), "Carol at Work"));
}

// gpg-agent cannot be started (its program is missing): pgp says what gpg
// said about the agent, writes nothing and keeps the plaintext.
TEST_F(PgpCommands, AgentThatCannotStartIsNamedAndNothingIsWritten) {
  // The home is built by hand rather than through the helper class, with nothing in it but the
  // setting that names the program.
  const fs::path home = work_ / "gnupg";
  fs::create_directory(home);
  // gpg warns about a home that others can enter, which would add text to the messages checked
  // here.
  fs::permissions(home, fs::perms::owner_all);
  spit(home / "gpg.conf", "agent-program /nonexistent/gpg-agent\n");
  const Outcome result =
      pgp({"-cw", "note.txt", "-z", "a pass phrase"}, {{"PGPPATH", home.string()}});
  EXPECT_NE(result.exitCode, 0);
  EXPECT_TRUE(has(result.err, "agent")) << result.err;
  EXPECT_FALSE(fs::exists(work_ / "note.pgp"));
  // The command has -w, so this shows that the wipe depends on the encryption having succeeded.
  EXPECT_EQ(slurp(work_ / "note.txt"), plainText);
}

// While gpg decrypts, the file the plaintext goes into (pgp's scratch file
// in the target's directory, which has no name where the file system
// allows, and gpg's standard output itself) is readable by its owner only;
// the finished file gets the usual permissions.
TEST_F(PgpCommands, PlaintextIsOwnerOnlyUntilItIsComplete) {
  ASSERT_EQ(pgpAsAlice({"-e", "note.txt", "bob", "-o", "note.pgp"}).exitCode, 0);
  // A gpg that notes the permissions of the files pgp holds open here while it
  // decrypts, and of its own standard output.
  spit(work_ / "gpg-notes",
       "#!/bin/sh\ncase \" $* \" in *' --decrypt '*)\n"
       "  for fd in /proc/$PPID/fd/*; do case \"$(readlink $fd)\" in \"$PWD\"/*)\n"
       "    stat -L -c '%a' $fd >> modes;; esac; done\n"
       "  output=$(stat -L -c '%a %F' /proc/$$/fd/1)\n  echo $output > output;;\n"
       "esac\nexec gpg \"$@\"\n");
  // pgp starts the script directly, so it needs permission to run.
  fs::permissions(work_ / "gpg-notes", fs::perms::owner_all);
  const Outcome result = pgp({"note.pgp", "-o", "plain.txt"},
                             {{"PGPPASS", bobPass}, {"PGP_GPG_PROGRAM", "./gpg-notes"}});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // The script goes through the open files of its parent process, which is pgp, and notes the mode
  // of those in this directory. An unnamed file is found as well, because its link still begins
  // with the directory's path.
  const std::string modes = slurp(work_ / "modes");
  // An empty result without root means that the script was not allowed to look, so there is
  // nothing to judge. With root it would mean that no such file was open, and the next check then
  // fails.
  if (modes.empty() && ::geteuid() != 0)
    GTEST_SKIP() << "pgp keeps its descriptors from other programs of the user; root can see them";
  // One line means that exactly one file of this directory was open in pgp at that moment, and 600
  // that its owner alone could read it.
  EXPECT_EQ(modes, "600\n");
  // gpg's standard output is a regular file and not a pipe, and it is still empty, so the
  // permissions were in place before the first byte of plaintext.
  EXPECT_EQ(slurp(work_ / "output"), "600 regular empty file\n");
  EXPECT_EQ(slurp(work_ / "plain.txt"), plainText);
  // The mask can be read only by setting it, so it is set to 0 and put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // With the common mask 022, the mode 0666 becomes 0644, the same as for a file made by an
  // ordinary program.
  EXPECT_EQ(static_cast<mode_t>(fs::status(work_ / "plain.txt").permissions()), 0666 & ~mask);
}

// Maps the names in a directory to their contents, so that two states can be compared in one step
// and a failure shows which file differs.
std::map<std::string, std::string> FilesIn(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir))
    files[entry.path().filename().string()] = slurp(entry.path());
  return files;
}

// The disk fills up while pgp writes its output: the user is told why, the
// old output stays whole, nothing half-written is left beside it, and the
// plaintext that -w would wipe is kept.
TEST_F(PgpCommands, FullDiskKeepsTheOldOutputAndThePlaintext) {
  const fs::path disk = work_ / "small disk";
  // The default size of 16 KiB is far below the 256 KiB to be written, so the space runs out
  // early. The disk disappears at the end of the test body, when this object is destroyed.
  const SmallDisk small(disk);
  if (!small.mounted()) GTEST_SKIP() << "a small disk cannot be mounted here (needs root)";
  std::string noise(256 * 1024, '\0');  // random bytes: gpg cannot compress them
  std::ifstream("/dev/urandom", std::ios::binary).read(noise.data(), noise.size());
  // The plaintext lies outside the small disk; only the output goes there.
  spit(work_ / "big.txt", noise);
  spit(disk / "big.pgp", "the old ciphertext");

  const Outcome result =
      pgp({"-ew", "+batchmode", "+force", "big.txt", "bob", "-o", (disk / "big.pgp").string()});
  EXPECT_NE(result.exitCode, 0);
  EXPECT_TRUE(has(result.err, "No space left on device")) << result.err;
  // The disk must hold the old file with its old contents and no other name. +force allowed pgp to
  // replace it, but only by a complete output.
  EXPECT_EQ(FilesIn(disk), (std::map<std::string, std::string>{{"big.pgp", "the old ciphertext"}}));
  // -w was given, so a wipe that did not wait for the output to be finished would show here.
  EXPECT_EQ(slurp(work_ / "big.txt"), noise);
}

// gpg's write fails on a full disk, and by the time pgp looks, other runs
// (a directory encryption's, one per processor) have freed space again:
// the cause is still named, from what gpg said, never "Encryption error."
// alone. Here gpg writes into /dev/full, which is full at every write and
// leaves pgp's own scratch file room to spare.
TEST_F(PgpCommands, DiskFullForGpgOnlyIsStillNamed) {
  const fs::path wrapper = work_ / "gpg on a full disk";
  spit(wrapper, "#!/bin/sh\nexec gpg \"$@\" > /dev/full\n");
  fs::permissions(wrapper, fs::perms::owner_all);
  std::string noise(64 * 1024, '\0');
  std::ifstream("/dev/urandom", std::ios::binary).read(noise.data(), noise.size());
  spit(work_ / "big.txt", noise);
  for (const auto& [args, output] :
       {std::pair<std::vector<std::string>, std::string>{
            {"-cw", "+batchmode", "big.txt", "-z", "secret"}, "big.pgp"},
        {{"-e", "big.txt", "bob", "-o", "out.pgp"}, "out.pgp"}}) {
    SCOPED_TRACE(output);
    std::vector<std::string> argv = {PGP_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    const Outcome result = run(argv,
                               {{"PGPPATH", home_->dir().string()},
                                {"PGPPASS", alicePass},
                                {"PGP_GPG_PROGRAM", wrapper.string()}},
                               work_);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_TRUE(
        has(result.err, "Cannot write output file '" + output + "': No space left on device."))
        << result.err;
    EXPECT_FALSE(has(result.err, "Encryption error.")) << result.err;
    EXPECT_EQ(slurp(work_ / "big.txt"), noise) << "the plaintext stays";
    EXPECT_FALSE(fs::exists(work_ / output));
  }
}

// Beyond the file size limit (ulimit -f) the kernel stops gpg, which writes
// the output into pgp's scratch file itself: pgp names the limit as the
// cause and leaves nothing behind.
TEST_F(PgpCommands, FileSizeLimitIsNamedAndNothingIsWritten) {
  std::string noise(256 * 1024, '\0');  // random bytes: gpg cannot compress them
  std::ifstream("/dev/urandom", std::ios::binary).read(noise.data(), noise.size());
  spit(work_ / "big.txt", noise);
  // Run without the limit, so that a whole message exists for the case that decrypts under it.
  ASSERT_EQ(pgpAsAlice({"-e", "big.txt", "bob"}).exitCode, 0);
  // Taken after big.pgp was made and used for all three commands, which works because each of them
  // must leave the directory as it was.
  const std::map<std::string, std::string> before = FilesIn(work_);
  for (const auto& [args, output] :
       {std::pair<std::vector<std::string>, std::string>{{"big.pgp", "-o", "plain"}, "plain"},
        {{"-e", "big.txt", "bob", "-o", "again.pgp"}, "again.pgp"},
        // The armour written by pgp itself, not by gpg.
        {{"-ea", "big.txt", "bob", "+armor_version=2.6.2", "-o", "again"}, "again"}}) {
    // The shell sets the limit and then becomes pgp through exec, so pgp and the gpg it starts
    // inherit it. The word after the script becomes $0, the program, and the rest are its
    // arguments. 64 blocks are 32 or 64 KiB, depending on whether the shell counts in 512 or 1024
    // bytes, and both are well below the 256 KiB of data.
    std::vector<std::string> argv = {"/bin/sh", "-c", "ulimit -f 64 && exec \"$0\" \"$@\"",
                                     PGP_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    const Outcome result =
        run(argv, {{"PGPPATH", home_->dir().string()}, {"PGPPASS", bobPass}}, work_);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    // The limit is named as the cause with the file the user asked for, not with the name of a
    // scratch file.
    EXPECT_TRUE(has(result.err, "Cannot write output file '" + output + "': File too large."))
        << result.err;
    EXPECT_EQ(FilesIn(work_), before) << output;
  }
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
       "esac; done < /proc/$$/status >> signals\nexec gpg \"$@\"\n");
  fs::permissions(work_ / "gpg-signals", fs::perms::owner_all);
  const Outcome result = run(
      {"/bin/sh", "-c", "trap '' HUP && exec \"$0\" \"$@\"", PGP_PROGRAM, "-e", "note.txt", "bob"},
      {{"PGPPATH", home_->dir().string()}, {"PGP_GPG_PROGRAM", "./gpg-signals"}}, work_);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // Every gpg run (the work, and the ring files kept beside it) alike.
  const std::string each = "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000001\n";
  const std::string signals = slurp(work_ / "signals");
  ASSERT_FALSE(signals.empty());
  for (std::size_t at = 0; at < signals.size(); at += each.size())
    EXPECT_EQ(signals.substr(at, each.size()), each) << signals;
}

// A crash of a program started with core files allowed: whether it left one.
bool DumpedCore(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                const fs::path& cwd, const fs::path& startedMarker) {
  // The program is started by hand instead of through run, because its process ID is needed to
  // crash it while it works.
  const pid_t pid = ::fork();
  if (pid == 0) {
    rlimit limit{};
    ::getrlimit(RLIMIT_CORE, &limit);
    limit.rlim_cur = limit.rlim_max;  // as a user who allows core files would run it
    ::setrlimit(RLIMIT_CORE, &limit);
    // _exit leaves at once without running the test program's own exit handlers in the child.
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    setEnvironment(env);
    // Replaces the child with the program, so the signal sent below reaches the program itself.
    exec(argv);
  }
  // Until the program is under way (it writes the marker), then a crash.
  while (!fs::exists(startedMarker) && ::waitpid(pid, nullptr, WNOHANG) == 0) ::usleep(20000);
  ::kill(pid, SIGSEGV);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The question about the core file has a meaning only for a process ended by a signal, so that
  // is asked first.
  return WIFSIGNALED(status) && WCOREDUMP(status);
}

// pgp holds the pass phrase while gpg works; a crash then writes no core
// file that would keep the phrase on disk.
TEST_F(PgpCommands, CrashHoldingAPassPhraseWritesNoCoreFile) {
  // Both programs started below create this file, which tells the test that they are under way.
  const fs::path marker = work_ / "started";
  // A control run: a plain program is crashed first. If even that leaves no core file, the machine
  // writes none, and the absence of one from pgp would prove nothing.
  if (!DumpedCore({"/bin/sh", "-c", "touch started; exec sleep 30"}, {}, work_, marker))
    GTEST_SKIP() << "this machine writes no core files, so there is nothing to keep out of one";
  // Removes what the control run left, so that a core file found at the end can only be pgp's.
  for (const auto& entry : fs::directory_iterator(work_))
    if (entry.path().filename().string().rfind("core", 0) == 0) fs::remove(entry.path());
  // With the old marker still there, the second run would be crashed before pgp had reached gpg
  // and held the pass phrase.
  fs::remove(marker);

  // A gpg that says it has started and then takes its time.
  fs::create_directory(work_ / "bin");
  // The script writes its own process ID into the marker. exec keeps that ID for sleep, so the
  // number stays valid for stopping it later.
  spit(work_ / "bin" / "gpg", "#!/bin/sh\necho $$ > '" + marker.string() + "'\nexec sleep 30\n");
  fs::permissions(work_ / "bin" / "gpg", fs::perms::owner_all);
  // The script's directory comes first in PATH, so pgp finds it under the name gpg. The usual
  // directories follow for the tools the script needs.
  const std::map<std::string, std::string> env = {
      {"PATH", (work_ / "bin").string() + ":/usr/bin:/bin"},
      {"PGPPATH", home_->dir().string()},
      {"PGPPASS", "a phrase never to be on disk"}};
  EXPECT_FALSE(DumpedCore({PGP_PROGRAM, "-c", "note.txt"}, env, work_, marker));
  if (const int gpg = std::atoi(slurp(marker).c_str()); gpg > 0) ::kill(gpg, SIGKILL);
  for (const auto& entry : fs::directory_iterator(work_))
    EXPECT_NE(entry.path().filename().string().rfind("core", 0), 0u) << entry.path();
}

}  // namespace
}  // namespace pgptest
