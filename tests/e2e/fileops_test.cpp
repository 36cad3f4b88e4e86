// The file operations through the whole chain, without a display: unsigned
// and conventional encryption, clear and detached signatures and decryption,
// each result checked with gpg itself; and the failures a user meets (a bad
// signature, a wrong pass phrase), which end with pgp's message and no
// output file.
#include "e2e.h"

#include "harness.h"
#include "platform/dos/dos.h"
#include "runner/myfuncs.h"
#include "settings/settings.h"

#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace e2e {
namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::vector<std::string> FilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// What gpg on a home holding only `name`'s secret key makes of `file`:
// the plaintext, or nothing when that key cannot decrypt it.
std::string DecryptedWithOnlyTheKeyOf(const std::string& name, const fs::path& file) {
  QTemporaryDir dir;
  const fs::path root = dir.path().toStdString();
  const fs::path home = root / "gnupg";
  fs::create_directories(home);
  fs::permissions(home, fs::perms::owner_all, fs::perm_options::replace);
  std::ofstream(root / "key.asc") << Gpg({"--armor", "--export-secret-keys", name}).output;
  GpgIn(home, {"--import", (root / "key.asc").string()});
  const fs::path out = root / "out.txt";
  const ProgramRun run = GpgIn(home, {"--output", out.string(), "--decrypt", file.string()});
  StopAgentOf(home);
  return run.exitCode == 0 ? ReadFile(out) : std::string();
}

class FileOperations : public EndToEnd {
 protected:
  // Message boxes are answered and kept, not failed.
  void KeepMessages() {
    win::SetMessageBoxHook([this](const win::MessageBoxCall& call) {
      messages_.push_back(call.text);
      return IDOK;
    });
  }

  std::vector<std::string> messages_;
};

// The inputs of the failed decryptions, made in the browsed directory.
class FailedDecryption : public FileOperations {
 public:
  // A detached signature by Alice of the plaintext, which then changes.
  std::string SignatureOfAChangedText() {
    const fs::path signature = docs_ / "secret note.sig";
    EXPECT_EQ(Gpg({"--local-user", "Alice", "--output", signature.string(), "--detach-sign",
                   plaintext_.string()})
                  .exitCode,
              0);
    std::ofstream(plaintext_, std::ios::app) << "P.S. Bring the money.\n";
    return signature.filename();
  }

  // A file encrypted with the pass phrase, while pgp is given another one.
  std::string EncryptedForAnotherPassPhrase() {
    const fs::path encrypted = docs_ / "vertraulich \u00e4.pgp";
    EXPECT_EQ(Gpg({"--output", encrypted.string(), "--symmetric", plaintext_.string()}).exitCode,
              0);
    ::setenv("PGPPASS", "not the pass phrase", 1);
    return encrypted.filename();
  }
};

TEST_F(FileOperations, UnsignedEncryptionForATypedKeyIdAndANameThatEachRecipientDecrypts) {
  const std::string bobKeyId = "0x" + KeyIdOf("Bob");
  ThroughTheChooser(126, 500, [&](HWND dialog) {
    BrowseTo(dialog, plaintext_);
    harness::Type(dialog, kSecondField, bobKeyId + " Alice");
    harness::Click(dialog, IDOK);
  });

  ASSERT_TRUE(fs::exists(encrypted_));
  EXPECT_EQ(DecryptedWithOnlyTheKeyOf("Bob", encrypted_), kPlaintext);
  EXPECT_EQ(DecryptedWithOnlyTheKeyOf("Alice", encrypted_), kPlaintext);
  EXPECT_EQ(DecryptedWithOnlyTheKeyOf("Mallory", encrypted_), "");
  const ProgramRun run = Gpg({"--status-fd", "1", "--output", "-", "--decrypt", encrypted_});
  EXPECT_NE(run.output.find("[GNUPG:] DECRYPTION_OKAY"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("SIG"), std::string::npos) << "signed: " << run.output;
  EXPECT_EQ(dos::getcurdir(), home_.string());
  EXPECT_FALSE(fs::exists(gnupgHome_ / kBatchFile));
}

TEST_F(FileOperations, ConventionalEncryptionThatGpgDecryptsWithThePassPhrase) {
  Armor = 1;
  ThroughTheChooser(130, 600, [&](HWND dialog) {
    BrowseTo(dialog, plaintext_);
    harness::Click(dialog, IDOK);
  });

  const fs::path armored = docs_ / "secret note.asc";
  ASSERT_TRUE(fs::exists(armored));
  EXPECT_EQ(ReadFile(armored).rfind("-----BEGIN PGP MESSAGE-----", 0), 0u);
  const fs::path decrypted = home_ / "decrypted.txt";
  const ProgramRun run =
      Gpg({"--status-fd", "1", "--output", decrypted.string(), "--decrypt", armored.string()});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.output.find("[GNUPG:] NEED_PASSPHRASE_SYM"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("[GNUPG:] ENC_TO"), std::string::npos) << run.output;
  EXPECT_EQ(ReadFile(decrypted), kPlaintext);
}

// A signature through the Plain button that gpg verifies: clear in text
// mode with ASCII armour; detached, after the notice that without text mode
// it will not clear-sign. The signed file stays as it was.
struct SignatureCase {
  const char* name;
  int16_t textMode, armor, detached;
  std::string signer = {};                // typed into the second field, if any
  std::string signature;                  // the file made, in the browsed directory
  std::vector<std::string> notices = {};  // the messages shown first
  std::string begins = {};                // how the signature file begins, if it is text
  std::string signerShown = {};           // in gpg's verdict, if named
};

void PrintTo(const SignatureCase& c, std::ostream* os) { *os << c.name; }

class Signatures : public FileOperations, public testing::WithParamInterface<SignatureCase> {};

TEST_P(Signatures, ThatGpgVerifies) {
  const SignatureCase& c = GetParam();
  KeepMessages();
  TextMode = c.textMode;
  Armor = c.armor;
  DetachSigF = c.detached;
  ThroughTheChooser(134, 700, [&](HWND dialog) {
    BrowseTo(dialog, plaintext_);
    if (!c.signer.empty()) harness::Type(dialog, kSecondField, c.signer);
    harness::Click(dialog, IDOK);
  });

  EXPECT_EQ(messages_, c.notices);
  const fs::path signature = docs_ / c.signature;
  ASSERT_TRUE(fs::exists(signature));
  EXPECT_EQ(ReadFile(plaintext_), kPlaintext);
  if (!c.begins.empty()) {
    const std::string text = ReadFile(signature);
    EXPECT_EQ(text.rfind(c.begins, 0), 0u) << text;
    EXPECT_NE(text.find(kPlaintext), std::string::npos) << text;
  }
  std::vector<std::string> verify{"--status-fd", "1", "--verify", signature.string()};
  if (c.detached) verify.push_back(plaintext_.string());
  const ProgramRun run = Gpg(verify);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.output.find("[GNUPG:] GOODSIG"), std::string::npos) << run.output;
  if (!c.signerShown.empty()) {
    EXPECT_NE(run.output.find(c.signerShown), std::string::npos) << run.output;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Plain, Signatures,
    testing::Values(SignatureCase{.name = "ClearInTextMode",
                                  .textMode = 1,
                                  .armor = 1,
                                  .detached = 0,
                                  .signer = "Alice",
                                  .signature = "secret note.asc",
                                  .begins = "-----BEGIN PGP SIGNED MESSAGE-----",
                                  .signerShown = "Alice <alice@example.org>"},
                    SignatureCase{
                        .name = "Detached",
                        .textMode = 0,
                        .armor = 0,
                        .detached = 1,
                        .signature = "secret note.sig",
                        .notices = {"If you want to clearsign, please set Text Mode and ASCII "
                                    "Armor on in Prefs."}}),
    [](const auto& row) { return std::string(row.param.name); });

// The job runs in the directory Browse went to: the output lands there
// under its name, nothing of the job is left there, and the directory stays
// current.
TEST_F(FileOperations, DecryptionIntoANamedFileInTheBrowsedDirectory) {
  const fs::path encrypted = docs_ / "brief f\u00fcr bob.pgp";
  ASSERT_EQ(
      Gpg({"--output", encrypted.string(), "--recipient", "Bob", "--encrypt", plaintext_.string()})
          .exitCode,
      0);
  const std::string output = "klartext f\u00fcr bob.txt";

  DecryptFromTheToolbar(encrypted, output);

  EXPECT_EQ(ReadFile(docs_ / output), kPlaintext);
  EXPECT_EQ(FilesIn(docs_),
            (std::vector<std::string>{"brief f\u00fcr bob.pgp", output, "secret note.txt"}));
  EXPECT_EQ(dos::getcurdir(), docs_.string());
  EXPECT_EQ(Decrypt, 0);
  EXPECT_FALSE(fs::exists(gnupgHome_ / kBatchFile));
}

// A decryption that fails ends with pgp's message, on the console and told
// over the dialog too, and no output file: a detached signature of a text
// changed since, an encrypted file given the wrong pass phrase.
struct FailureCase {
  const char* name;
  // Makes the file to decrypt in the browsed directory; its name.
  std::string (FailedDecryption::*makeInput)();
  std::string output = {};             // typed as the output's name, if any
  std::vector<std::string> shown;      // on the console, any case of letters
  std::vector<std::string> told;       // in the one message, any case of letters
  std::vector<std::string> filesLeft;  // in the browsed directory
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailedDecryptions : public FailedDecryption,
                          public testing::WithParamInterface<FailureCase> {};

TEST_P(FailedDecryptions, EndWithPgpsMessageAndNoOutputFile) {
  const FailureCase& c = GetParam();
  const std::string input = (this->*c.makeInput)();
  ASSERT_FALSE(HasFailure()) << "the input could not be made";

  KeepMessages();
  ConsoleOutput console(home_ / "console.txt");
  DecryptFromTheToolbar(docs_ / input, c.output);
  const std::string shown = console.Text();

  for (const std::string& words : c.shown)
    EXPECT_NE(Lower(shown).find(words), std::string::npos) << shown;
  ASSERT_EQ(messages_.size(), 1u);  // PGP's result, told over the dialog too
  for (const std::string& words : c.told)
    EXPECT_NE(Lower(messages_[0]).find(words), std::string::npos) << messages_[0];
  EXPECT_EQ(FilesIn(docs_), c.filesLeft);
  EXPECT_EQ(Decrypt, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Decryption, FailedDecryptions,
    testing::Values(FailureCase{.name = "BadSignature",
                                .makeInput = &FailedDecryption::SignatureOfAChangedText,
                                .shown = {"bad signature"},
                                .told = {"bad signature"},
                                .filesLeft = {"secret note.sig", "secret note.txt"}},
                    FailureCase{.name = "WrongPassPhrase",
                                .makeInput = &FailedDecryption::EncryptedForAnotherPassPhrase,
                                .output = "klartext.txt",
                                .shown = {"pass phrase"},
                                .told = {"pass phrase", "nothing was written"},
                                .filesLeft = {"secret note.txt", "vertraulich \u00e4.pgp"}}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace e2e
