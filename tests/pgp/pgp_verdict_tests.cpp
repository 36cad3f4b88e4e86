// The verdict every job ends with, in words and on the result line.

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

// Every job ends with PGP's verdict in words: the file written, a good or a
// bad signature with the signer and the date, or the error and that nothing
// was written.
struct VerdictCase {
  const char* name;
  // Runs before pgp with the key home and the work folder, to lay out the files the job needs
  // beyond note.txt.
  std::function<void(const GnuPGHome&, const fs::path&)> prepare;
  std::vector<std::string> args;
  int exitCode;
  std::vector<std::string> verdict;  // what the console shows last, in order
};

// gtest finds this by its name and the argument's type and shows the case's name on failure,
// instead of the bytes of the struct.
void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name; }

// An expected text with "%TODAY", "%ALICE8" (Alice's key ID) and "%WORK"
// (the work directory: files written are named by their full paths) filled in.
std::string filledIn(std::string text, const fs::path& work) {
  // Each mark is replaced once, at its first place in the text, so an expected text can hold a
  // mark one time at most. substr(8) drops the first eight characters of Alice's ID.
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
  // PGPPASS answers for Alice's pass phrase; the row that passes -z wrong shows that -z wins over
  // it.
  const Outcome result = pgp(c.args, {{"PGPPASS", alicePass}});
  EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
  // The end of the last match: each text is looked for from there on, so order counts while words
  // in between are allowed. After "Signature made %TODAY " the search for " GMT" skips the time of
  // day, which no row could foretell.
  size_t at = 0;
  for (const std::string& expected : c.verdict) {
    const std::string line = filledIn(expected, work_);
    const size_t found = result.err.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n"
                                        << result.err;
    at = found + line.size();
  }
  // Behind the last expected text nothing but line breaks may follow; npos also comes back when
  // the output ends right there.
  EXPECT_EQ(result.err.find_first_not_of("\n", at), std::string::npos)
      << "the verdict is not the last word:\n"
      << result.err;
}

const auto nothing = [](const GnuPGHome&, const fs::path&) {};
const auto signedForAlice = [](const GnuPGHome& home, const fs::path& dir) {
  home.gpg({"--pinentry-mode", "loopback", "--passphrase", alicePass, "-u", "alice", "-r", "alice",
            "-o", "msg.pgp", "-es", "note.txt"},
           dir);
};
// A signed message whose text was changed afterwards.
const auto tamperedSignedMessage = [](const GnuPGHome& home, const fs::path& dir) {
  // Without compression the text stands in the message as it is, so find can hit "quick"; in
  // compressed data it would give npos and the index would lie outside the string.
  home.gpg({"--pinentry-mode", "loopback", "--passphrase", alicePass, "-u", "alice",
            "--compress-algo", "none", "-o", "msg.pgp", "-s", "note.txt"},
           dir);
  std::string data = ReadFile(dir / "msg.pgp");
  // One letter for another keeps every packet length right, so the message still parses and the
  // signature check is what fails.
  data[data.find("quick")] = 'Q';
  spit(dir / "msg.pgp", data);
};
// The signature covers note.txt, while the file checked against it is note, the same text with a
// line more.
const auto tamperedText = [](const GnuPGHome& home, const fs::path& dir) {
  home.gpg({"--pinentry-mode", "loopback", "--passphrase", alicePass, "-u", "alice", "-o",
            "note.sig", "-b", "note.txt"},
           dir);
  spit(dir / "note", plainText + "added later\n");
};

// The exit codes tell the failures apart: 30 for a bad signature, 31 for a bad pass phrase, 21 for
// an unknown recipient, 3 for input that is no PGP file. A signed message with a bad signature is
// still written out, hence "Written:" as its last word, while the rows with 21, 3 and 31 end with
// "Nothing was written."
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
    [](const auto& row) { return std::string(row.param.name); });

// The result line pgp writes where PGPRESULTFD points, for the program that
// started it: one line, the exit code first, then the outcome in words, also
// under +verbose=0 where the console says nothing.
struct ResultLineCase {
  const char* name;
  std::function<void(const GnuPGHome&, const fs::path&)> prepare;
  std::vector<std::string> args;
  // No exit code is stored apart: the first part begins with it.
  std::vector<std::string> parts;  // the line, in order; the first part begins it
};

void PrintTo(const ResultLineCase& c, std::ostream* os) { *os << c.name; }

class ResultLines : public PgpCommands, public testing::WithParamInterface<ResultLineCase> {};

TEST_P(ResultLines, StateTheOutcomeOnOneLine) {
  const ResultLineCase& c = GetParam();
  c.prepare(*home_, work_);
  // Beside the work folder, not in it, so the job finds no extra file there; the folder's unique
  // name keeps this path unique too.
  const fs::path linePath = work_.parent_path() / (work_.filename().string() + ".result");
  // Without O_CLOEXEC the descriptor stays open across exec under the same number, which
  // PGPRESULTFD then hands to pgp.
  const int fd = ::open(linePath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);  // inherited
  ASSERT_GE(fd, 0);
  const Outcome result = pgp(c.args, {{"PGPPASS", alicePass}, {"PGPRESULTFD", std::to_string(fd)}});
  ::close(fd);
  const std::string line = ReadFile(linePath);
  fs::remove(linePath);
  // Has to stop an empty line here, as size() - 1 below would wrap around.
  ASSERT_FALSE(line.empty()) << result.err;
  // The first line break is the last character: one line, and a finished one.
  EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
  size_t at = 0;
  for (const std::string& expected : c.parts) {
    const std::string part = filledIn(expected, work_);
    const size_t found = line.find(part, at);
    // at is 0 for the first part alone, which must begin the line; the later parts may stand
    // anywhere behind the one before.
    ASSERT_TRUE(at == 0 ? found == 0 : found != std::string::npos)
        << "missing or out of order: " << part << "\n"
        << line;
    at = found + part.size();
  }
  // The number before the first blank, 30 in "30 Bad signature", must be the code the process
  // really ended with.
  EXPECT_EQ(line.substr(0, line.find(' ')), std::to_string(result.exitCode)) << line;
  EXPECT_FALSE(has(result.err, "PGPRESULTFD")) << result.err;
}

// A row is split into parts where the line varies, such as at the time of day; a last part ending
// in a line break pins the end. The bad signature row has "Written:" beside code 30, as on the
// console.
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
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace pgptest
