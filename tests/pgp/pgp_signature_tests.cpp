// Separate signatures: the plaintext left, a certificate gpg accepts, a
// changed text found bad with nothing replaced.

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

// Decryption with -b: the plaintext, and beside it the signature as a file
// of its own that gpg checks against that plaintext.
struct SeparateCase {
  const char* name;
  // Only the part that differs from row to row: the test puts Alice's key and pass phrase in front
  // and, unless standard input is used, note.txt behind.
  std::vector<std::string>
      make;  // gpg's arguments making "msg" from note.txt (or from standard input)
  std::vector<std::string> args;  // pgp's
  // Handed to pgp as PGPPASS. Bob's suits messages encrypted to him; the conventional row needs
  // Alice's instead.
  std::string pass = bobPass;
  bool fromStandardInput = false;  // gpg does not know the size: partial lengths
  bool armouredSignature = false;
  bool signedMessage = true;
  std::string plaintextFile = "msg";  // "" when shown on the screen
};

class SeparateSignatures : public PgpCommands, public testing::WithParamInterface<SeparateCase> {};

// gpg makes the message, pgp takes it apart, and gpg then judges the signature pgp wrote, so pgp's
// own verdict is never the only evidence.
TEST_P(SeparateSignatures, LeaveThePlaintextAndACertificateGpgAccepts) {
  const SeparateCase& c = GetParam();
  std::string text = plainText;
  if (c.fromStandardInput) {
    // The 4000 lines add 198,890 bytes: 46 fixed characters in each, plus 14,890 digits for the
    // numbers 0 to 3999.
    for (int i = 0; i < 4000; ++i)
      text += "line " + std::to_string(i) + " of a text long enough for several parts\n";
    spit(work_ / "note.txt", text);
  }
  // Loopback mode makes gpg take the pass phrase from its arguments, where it would otherwise
  // start a pinentry and wait for somebody to type.
  std::vector<std::string> make = {"--pinentry-mode", "loopback", "--passphrase",
                                   alicePass,         "-u",       aliceId_};
  make.insert(make.end(), c.make.begin(), c.make.end());
  // The file name goes last because gpg expects its options before it. Without a name gpg reads
  // standard input, which the next call connects to note.txt.
  if (!c.fromStandardInput) make.push_back("note.txt");
  const Outcome made =
      home_->gpg(make, work_, c.fromStandardInput ? work_ / "note.txt" : fs::path("/dev/null"));
  ASSERT_EQ(made.exitCode, 0) << made.err;
  // With the original gone, the text compared below can only have come out of the message.
  fs::remove(work_ / "note.txt");

  const Outcome result = pgp(c.args, {{"PGPPASS", c.pass}});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  if (c.plaintextFile.empty())
    EXPECT_EQ(result.out, text);
  else
    EXPECT_EQ(ReadFile(work_ / c.plaintextFile), text);
  // The hyphen matters: "msg.pgp" does not contain ".pgp-" and passes, while a leftover scratch
  // file would match.
  for (const fs::directory_entry& entry : fs::directory_iterator(work_))
    EXPECT_FALSE(has(entry.path().filename().string(), ".pgp-"))
        << "temporary file left: " << entry.path();

  // The name follows the plaintext and not the input: the row that decrypts cipher.pgp, with "msg"
  // as its stored name, also ends with msg.sig.
  const fs::path signature = work_ / "msg.sig";
  // An unsigned message still decrypts with exit code 0; pgp just says so and writes no signature,
  // which leaves nothing for the checks below.
  if (!c.signedMessage) {
    EXPECT_FALSE(fs::exists(signature));
    EXPECT_TRUE(has(result.err, "not signed")) << result.err;
    return;
  }
  ASSERT_TRUE(fs::exists(signature)) << result.err;
  // Comparing two booleans fails both ways, for armour that is missing and for armour nobody
  // expected. An armoured message gives an armoured signature even without -a.
  EXPECT_EQ(ReadFile(signature).rfind("-----BEGIN PGP SIGNATURE-----\n", 0) == 0,
            c.armouredSignature);
  EXPECT_TRUE(has(result.err, "Good signature from user \"Alice Example")) << result.err;
  // gpg checks against a fresh copy of the expected text, since the row shown on the screen leaves
  // no msg file.
  spit(work_ / "checked.txt", text);
  const Outcome checked =
      home_->gpg({"--verify", signature.string(), (work_ / "checked.txt").string()});
  EXPECT_EQ(checked.exitCode, 0) << checked.err;
  EXPECT_TRUE(has(checked.out, "[GNUPG:] GOODSIG " + aliceId_)) << checked.out;
}

// Fields are filled in order, so a row that changes a late one repeats the defaults before it:
// "all_front_end_letters" spells out false, false, true to reach the empty plaintextFile.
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
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(PgpCommands, SeparatedSignatureOfChangedTextIsBadAndNothingIsReplaced) {
  ASSERT_EQ(pgpAsAlice({"-es", "note.txt", "bob", "-o", "msg.pgp"}).exitCode, 0);
  spit(work_ / "msg.sig", "precious");
  // With +batchmode pgp cannot ask about the existing msg.sig, so it must refuse.
  const Outcome refused = pgp({"-b", "+batchmode", "msg.pgp"}, {{"PGPPASS", bobPass}});
  EXPECT_EQ(refused.exitCode, 4) << refused.err;
  EXPECT_EQ(ReadFile(work_ / "msg.sig"), "precious");

  fs::remove(work_ / "msg.sig");
  // Removing a file that does not exist is no error here, so this works whether or not the refused
  // run left a msg.
  fs::remove(work_ / "msg");
  ASSERT_EQ(pgp({"-b", "msg.pgp"}, {{"PGPPASS", bobPass}}).exitCode, 0);
  spit(work_ / "msg", plainText + "changed\n");
  // Only the signature is named; the text it is checked against is the altered msg beside it.
  const Outcome bad = pgp({"msg.sig"});
  EXPECT_EQ(bad.exitCode, 30) << bad.err;

  // +force permits overwriting, so only the failed decryption keeps msg as it was: output may not
  // be replaced before the work has succeeded.
  const Outcome wrong = pgp({"-b", "+force", "msg.pgp"}, {{"PGPPASS", "wrong"}});
  EXPECT_EQ(wrong.exitCode, 31) << wrong.err;
  EXPECT_EQ(ReadFile(work_ / "msg"), plainText + "changed\n");
}

}  // namespace
}  // namespace pgptest
