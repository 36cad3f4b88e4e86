// Directory encryption without a display: both jobs run without a window.
// The first encrypts every plain file; the second cannot ask for the own
// user ID without a terminal, so the passphrase is not kept, and the user
// is told so.
#include "direncrypt_e2e.h"

#include <fcntl.h>
#include <unistd.h>

namespace e2e {
namespace {

TEST_F(DirectoryEndToEnd, EveryPlainFileIsEncryptedAndThePassphraseIsNowhere) {
  if (const int tty = ::open("/dev/tty", O_RDWR); tty >= 0) {
    ::close(tty);
    GTEST_SKIP() << "run from a terminal, pgp would ask for the user ID there";
  }
  EncryptTheDirectory();
  ExpectEveryPlainFileEncrypted();
  EXPECT_FALSE(fs::exists(directory_ / "passwd.pgp"));
  ASSERT_FALSE(told_.empty());
  EXPECT_NE(told_.back().find("Encrypted 3 of 3 plain files"), std::string::npos) << told_.back();
  EXPECT_NE(told_.back().find("\n\nThe passphrase was not kept: PGP failed: "), std::string::npos)
      << told_.back();
  EXPECT_NE(told_.back().find("written. Remember it: nothing else decrypts these files."),
            std::string::npos)
      << told_.back();
  EXPECT_GT(scans_, 1);
  EXPECT_TRUE(leaks_.empty()) << leaks_.front();
}

}  // namespace
}  // namespace e2e
