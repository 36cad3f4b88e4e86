// The chain without a display: the batch runs without a console window and
// its pause goes on at the end of its input.
#include "e2e.h"

#include "harness.h"
#include "platform/dos/dos.h"
#include "runner/myfuncs.h"
#include "settings/settings.h"

#include <QTemporaryDir>

#include <cctype>

namespace e2e {
namespace {

// The click path runs with no Moments hooks; what it met is left in the fixture's fields, which
// the checks below read before gpg judges the encrypted file independently.
TEST_F(EndToEnd, SignedEncryptionThatGpgDecryptsAndVerifies) {
  EncryptForBobSignedByAlice();

  EXPECT_EQ(recipientField_, "0x" + KeyIdOf("Bob"));
  // 300 is the chooser's resource number, the same one the steps queued with WhenShown wait for.
  EXPECT_EQ(chooserShownAgain_, 300);
  EXPECT_EQ(dos::getcurdir(), home_.string());
  // With DebugStatus not set here, the batch must be gone after the job; the last test covers the
  // run that keeps it.
  EXPECT_FALSE(fs::exists(gnupgHome_ / kBatchFile));
  EXPECT_FALSE(fs::exists(gnupgHome_ / kSemaphoreFile));

  ASSERT_TRUE(fs::exists(encrypted_));
  const fs::path decrypted = home_ / "decrypted.txt";
  // Status lines go to standard output, where ProgramRun collects them, while the plaintext goes
  // to its own file, so the two cannot mix.
  const ProgramRun run =
      Gpg({"--status-fd", "1", "--output", decrypted.string(), "--decrypt", encrypted_.string()});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.output.find("[GNUPG:] DECRYPTION_OKAY"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("[GNUPG:] GOODSIG"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Alice <alice@example.org>"), std::string::npos) << run.output;
  EXPECT_EQ(ReadFile(decrypted), kPlaintext);
}

TEST_F(EndToEnd, PickerListsEveryKeyOfTheRealListing) {
  EncryptForBobSignedByAlice();
  std::vector<std::string> keyRows;
  // Key lines start with a digit and contain a slash; other rows are passed over. Cutting after
  // the first space drops the leading word and leaves the user ID.
  for (const std::string& row : pickerRows_)
    if (!row.empty() && std::isdigit(static_cast<unsigned char>(row[0])) &&
        row.find('/') != std::string::npos)
      keyRows.push_back(row.substr(row.find(' ') + 1));
  // Words 2, 4, 5 and 6 of each key line: the user ID is cut after its third word.
  EXPECT_EQ(keyRows, (std::vector<std::string>{"Alice <alice@example.org>", "Bob <bob@example.org>",
                                               "Mallory & Co"}));
}

// The pickers show the key ring in use, made again whenever it changed: a
// new PGPPath, then a key that gpg (another program) adds to that ring.
TEST_F(EndToEnd, PickerFollowsANewPgpPathAndKeysAddedByAnotherProgram) {
  // The name holds a space and a non-ASCII letter, so the new path also tests how such directories
  // are handled.
  QTemporaryDir other(
      QString::fromStdString((home_.parent_path() / "other r\u00efng-XXXXXX").string()));
  ASSERT_TRUE(other.isValid());
  const fs::path ring = other.path().toStdString();
  fs::permissions(ring, fs::perms::owner_all, fs::perm_options::replace);
  ASSERT_EQ(GpgIn(ring, {"--quick-gen-key", "Dora <dora@example.org>", "future-default", "default",
                         "never"})
                .exitCode,
            0);
  // Each step is queued before the click that opens its dialog, because the dialogs run inside
  // ClickToolbarButton.
  const auto pickerRows = [this] {
    std::vector<std::string> rows;
    harness::WhenShown(300, [](HWND chooser) { harness::Click(chooser, 127); });
    harness::WhenShown(400, [&rows](HWND dialog) {
      harness::WhenShown(2800, [&rows](HWND picker) {
        rows = harness::RowsOf(picker, 101);
        harness::Click(picker, IDCANCEL);
      });
      harness::Click(dialog, 126);
      harness::Click(dialog, IDCANCEL);
      // Cancelling the dialog brings the chooser back, so it needs a second step of its own to
      // close it.
      harness::WhenShown(300, [](HWND chooser) { harness::Click(chooser, IDCANCEL); });
    });
    ClickToolbarButton(kEncryptToolbarButton);
    // Joins the user IDs into one string, so a missing, extra or reordered key fails the
    // comparison.
    std::string keys;
    for (const std::string& row : rows)
      if (row.find('<') != std::string::npos) keys += row.substr(row.find(' ') + 1) + "; ";
    return keys;
  };
  PGP_dir = ring.string();
  EXPECT_EQ(pickerRows(), "Dora <dora@example.org>; ");
  // PGP_dir stays the same this time: Eve can only appear if the changed ring itself causes a new
  // listing.
  ASSERT_EQ(GpgIn(ring, {"--quick-gen-key", "Eve <eve@example.org>", "future-default", "default",
                         "never"})
                .exitCode,
            0);
  EXPECT_EQ(pickerRows(), "Dora <dora@example.org>; Eve <eve@example.org>; ");
  // The agent is stopped while its home still exists; the temporary directory is deleted when the
  // test ends.
  StopAgentOf(ring);
  PGP_dir = gnupgHome_.string();
}

TEST_F(EndToEnd, DebugStatusKeepsTheBatchByteForByte) {
  DebugStatus = 1;
  EncryptForBobSignedByAlice();
  const std::string home = gnupgHome_.string();
  // The comparison includes the CR LF line ends, the trailing spaces and the quotes that hold
  // "secret note.txt" together as one argument.
  EXPECT_EQ(ReadFile(gnupgHome_ / kBatchFile),
            " @ECHO OFF\r\n SET PGPPATH=" + home + "\r\n SET PATH=%PATH%;" + home +
                "\r\n PGP.EXE -es \"" + plaintext_.string() + "\" 0x" + KeyIdOf("Bob") +
                " -u Alice\r\n PAUSE \r\n del tavrin$$.tmp ");
  EXPECT_TRUE(fs::exists(encrypted_));
}

}  // namespace
}  // namespace e2e
