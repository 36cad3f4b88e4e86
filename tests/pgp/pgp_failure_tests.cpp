// pgp's commands against real gpg when something goes wrong: each failure
// is reported and loses nothing; a bad pass phrase, a locked home, an
// existing output.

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

// Each failure: PGP 2.6's exit code, a message, and nothing lost.
struct FailureCase {
  // Becomes the test's name through the lambda that ends the suite below, so it must be unique
  // among the rows and hold only letters, digits and underscores.
  const char* name;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  // Compared exactly, whereas the message need only occur somewhere in the error output.
  int exitCode;
  std::string message;
  // Sets the scene in the work folder before the first snapshot, so whatever it creates counts as
  // something the failure must leave alone. The default does nothing, which lets a row that needs
  // no extra files leave it out.
  std::function<void(const fs::path&)> prepare = [](const fs::path&) {};
};

// A class of its own, so that the plain TEST_F cases on PgpCommands further down need no
// parameter.
class Failures : public PgpCommands, public testing::WithParamInterface<FailureCase> {};

// Takes a snapshot of the work folder, runs the command and takes another. The exit code and the
// message use EXPECT, so a wrong one doesn't stop the check for lost files.
TEST_P(Failures, ReportAndLoseNothing) {
  const FailureCase& c = GetParam();
  c.prepare(work_);
  std::map<std::string, std::string> before;
  // Must come after prepare, or the files it makes would look like changes made by pgp. Only the
  // top level is listed, with the bare file name as the key.
  for (const fs::directory_entry& entry : fs::directory_iterator(work_))
    before[entry.path().filename().string()] = ReadFile(entry.path());
  const Outcome result = pgp(c.args, c.env);
  EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
  EXPECT_TRUE(has(result.err, c.message)) << result.err;
  std::map<std::string, std::string> after;
  for (const fs::directory_entry& entry : fs::directory_iterator(work_))
    after[entry.path().filename().string()] = ReadFile(entry.path());
  // Comparing whole maps covers names and contents at once: a wiped input, a partial output left
  // behind, a stray temporary file and an overwritten file each make them differ.
  EXPECT_EQ(after, before) << "files changed";
}

// Supplies the right pass phrase, so a row that uses it fails for the reason in its name and not
// for want of a phrase.
const std::map<std::string, std::string> aliceEnv = {{"PGPPASS", alicePass}};

// A gpg that does everything else, but gives up in the middle of the work
// that `operation` (--encrypt, --symmetric, --decrypt) names: it writes part
// of an output, then `ending` ("kill -KILL $$", "exit 2") ends it.
std::function<void(const fs::path&)> gpgDyingIn(const std::string& operation,
                                                const std::string& ending,
                                                bool withCiphertext = false) {
  // Captures by copy, because the returned function runs long after the arguments, often temporary
  // strings, are gone.
  return [=](const fs::path& dir) {
    // The blanks around $* let the pattern match a whole argument wherever it stands: for the
    // arguments "--batch --encrypt -o x" the text is " --batch --encrypt -o x ", which contains "
    // --encrypt ". The doubled backslashes leave the octal escapes for the shell's printf. $$ is
    // the script's own process, so the kill ends the very program that stands in for gpg. Any
    // other call is handed over by exec, and the real gpg's exit code comes back unchanged.
    spit(dir / "gpg-dies", "#!/bin/sh\ncase \" $* \" in *' " + operation +
                               " '*) printf '\\205\\001partial'; " + ending +
                               ";; esac\nexec gpg \"$@\"\n");
    fs::permissions(dir / "gpg-dies", fs::perms::owner_all);
    if (withCiphertext) {
      // Decryption needs a complete message to start from, so the real gpg makes it for Bob, whose
      // pass phrase dyingGpg carries. Trusting every key spares gpg a question about the
      // recipient. ASSERT_EQ is allowed here because the lambda returns nothing.
      ASSERT_EQ(AliceAndBob::home
                    ->gpg({"--trust-model", "always", "-r", AliceAndBob::bobId, "-o",
                           (dir / "note.pgp").string(), "-e", (dir / "note.txt").string()})
                    .exitCode,
                0);
    }
  };
}
// The program path is relative, so it finds the script that gpgDyingIn writes only when pgp runs
// in the work folder. Rows using this environment therefore need gpgDyingIn as their prepare.
const std::map<std::string, std::string> dyingGpg = {{"PGP_GPG_PROGRAM", "./gpg-dies"},
                                                     {"PGPPASS", bobPass}};

// The exit code follows the stage that failed, not gpg's own code: a gpg ending with 2 gives 21
// when encrypting to a key and 31 when decrypting, while a killed conventional encryption gives
// 22. An unreadable input gives 2, but 11 when it is a key file. Rows ending in wipe_kept pass the
// w option, so note.txt would vanish if the wipe ran despite the failure.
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
                      // The length is given explicitly: two escaped bytes and the seven letters of
                      // "garbage" make 9. The second escape stops after 01 because g is not a
                      // hexadecimal digit.
                      spit(dir / "broken.pgp", std::string("\xa3\x01garbage", 9));
                    }},
        FailureCase{"remove_needs_answer", {"-kr", "bob", "+batchmode"}, {}, 4, "Removing the key"},
        FailureCase{"extract_unknown_key", {"-kx", "nobody", "keys"}, {}, 11, "not found"},
        FailureCase{"add_missing_key_file", {"-ka", "absent.asc"}, {}, 11, "does not exist"},
        FailureCase{
            "add_file_without_keys", {"-ka", "note.txt"}, {}, 12, "No keys could be added"}),
    [](const auto& row) { return std::string(row.param.name); });

// Tries a wrong phrase on a message to a key, which must give 31, and on a conventional one, which
// must give 32. In both cases the output named after the input without its .pgp ending must not
// appear.
TEST_F(PgpCommands, BadPassPhraseDecryptingLeavesNoFile) {
  ASSERT_EQ(pgpAsAlice({"-e", "note.txt", "bob"}).exitCode, 0);
  Outcome wrong = pgp({"note.pgp"}, {{"PGPPASS", "wrong"}});
  EXPECT_EQ(wrong.exitCode, 31) << wrong.err;
  EXPECT_TRUE(has(wrong.err, "Bad pass phrase")) << wrong.err;
  EXPECT_FALSE(fs::exists(work_ / "note"));

  // Encrypted with the phrase "right", so both "wrong" and the empty phrase tried later must fail
  // on it.
  ASSERT_EQ(pgp({"-c", "note.txt", "-o", "conv.pgp", "-z", "right"}).exitCode, 0);
  Outcome conventional = pgp({"conv.pgp", "-z", "wrong"});
  EXPECT_EQ(conventional.exitCode, 32) << conventional.err;
  EXPECT_FALSE(fs::exists(work_ / "conv"));

  // The phrase comes from a descriptor this time, with no -z to supply one.
  Outcome fromFd =
      pgp({"conv.pgp", "+force"}, {{"PGPPASSFD", "0"}});  // no line on fd 0: empty phrase
  EXPECT_EQ(fromFd.exitCode, 32) << fromFd.err;
}

// Directory encryption runs several conventional encryptions in one GnuPG
// home at once; none may wait for a lock another program of the home holds
// (gpg waits without end for its random_seed file).
TEST_F(PgpCommands, ConventionalEncryptionWaitsForNoLockOfTheHome) {
  // A separate home keeps the lock away from the keys that the other tests share.
  const GnuPGHome busy;
  spit(busy.dir() / "random_seed", std::string(600, 'r'));
  // The descriptor must stay open until pgp has ended. Record locks belong to the process, and
  // closing any descriptor of the file in this process drops them, so random_seed must not be read
  // here in the meantime.
  const int held = ::open((busy.dir() / "random_seed").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // The braces zero the start and the length; a length of 0 means up to the end of the file, so
  // the whole file is locked.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // F_SETLK fails at once if the lock can't be had, where F_SETLKW would wait.
  ASSERT_EQ(::fcntl(held, F_SETLK, &lock), 0);

  // PGPPATH points pgp at the locked home. A regression shows up here as a command that doesn't
  // return, not as a wrong exit code.
  const Outcome result = pgp({"-cw", "+verbose=0", "+batchmode", "note.txt", "-z", "held"},
                             {{"PGPPATH", busy.dir().string()}});
  ::close(held);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_FALSE(fs::exists(work_ / "note.txt"));
  // Runs only after the close has freed the lock, since this gpg uses the same home and could
  // itself wait for it.
  const Outcome decrypted =
      busy.gpg({"--pinentry-mode", "loopback", "--passphrase", "held", "--output",
                (work_ / "back.txt").string(), "--decrypt", (work_ / "note.pgp").string()});
  EXPECT_EQ(decrypted.exitCode, 0) << decrypted.err;
  // The original has been wiped by now, so this shows that the ciphertext left in its place holds
  // the full text.
  EXPECT_EQ(ReadFile(work_ / "back.txt"), plainText);
}

// The counterpart of the existing_output_in_batch row: the same command with +force added must
// succeed.
TEST_F(PgpCommands, ForceReplacesAnExistingOutput) {
  spit(work_ / "note.pgp", "old");
  const Outcome result = pgp({"-e", "+batchmode", "+force", "note.txt", "bob"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // The old content is no message at all, so a successful decryption proves that the file was
  // replaced.
  EXPECT_EQ(gpgDecrypt("note.pgp", bobPass).exitCode, 0);
}

}  // namespace
}  // namespace pgptest
