// +charset: the text of a text-mode message (-t) is stored in PGP 2.6's
// internal character set and comes back in the local one, as PGP 2.6 did;
// binary data is never converted. gpg reads what pgp wrote, and pgp what it
// stored, in a folder and under a file name with non-ASCII letters.

#include "pgp_test_support.h"

namespace pgptest {
namespace {

const std::string letter = "brief \xc3\xbc.txt";  // "brief ü.txt"
const std::string sealed = "brief \xc3\xbc.pgp";

// "── Grüße aus Zürich" in DOS's cp850, and as LATIN1 holds it: the box
// drawing character LATIN1 lacks becomes '?', and stays so.
const std::string cp850Text =
    "\xc4\xc4 Gr\x81\xe1"
    "e aus Z\x81rich\n";
const std::string latin1Text =
    "?? Gr\xfc\xdf"
    "e aus Z\xfcrich\n";
const std::string cp850Back =
    "?? Gr\x81\xe1"
    "e aus Z\x81rich\n";
// "Да, мир" in DOS's Cyrillic cp866 (alt_codes), and in KOI8.
const std::string cp866Text = "\x84\xa0, \xac\xa8\xe0\n";
const std::string koi8Text = "\xe4\xc1, \xcd\xc9\xd2\n";

class CharsetMessages : public PgpCommands {
 protected:
  // What gpg itself decrypts the message to, as Bob.
  std::string gpgReads(const std::string& file) const {
    const fs::path out = work_ / "gpg sees.txt";
    fs::remove(out);
    const Outcome opened =
        home_->gpg({"--pinentry-mode", "loopback", "--passphrase", bobPass, "--output",
                    out.string(), "--decrypt", (work_ / file).string()});
    EXPECT_EQ(opened.exitCode, 0) << opened.err;
    return fs::exists(out) ? ReadFile(out) : std::string();
  }
};

struct CharsetCase {
  const char* name;
  std::string text;                // the file, in the local character set
  std::vector<std::string> write;  // pgp's switches for writing the message
  std::string stored;              // the message's text, as gpg reads it
  std::vector<std::string> read;   // pgp's settings for reading it
  std::string back;                // the file pgp writes from it
};

class TextCharset : public CharsetMessages, public testing::WithParamInterface<CharsetCase> {};

TEST_P(TextCharset, IsConvertedOnlyForTextMode) {
  const CharsetCase& c = GetParam();
  spit(work_ / letter, c.text);
  std::vector<std::string> write = c.write;
  write.insert(write.begin() + 1, letter);
  write.insert(write.end(), {"bob", "-u", "alice", "+batchmode"});
  const Outcome written = pgpAsAlice(write);
  ASSERT_EQ(written.exitCode, 0) << written.err;
  EXPECT_EQ(gpgReads(sealed), c.stored);

  std::vector<std::string> read = {sealed, "-o", "back \xc3\xa4.txt", "+batchmode"};
  read.insert(read.end(), c.read.begin(), c.read.end());
  const Outcome opened = pgp(read, {{"PGPPASS", bobPass}});
  ASSERT_EQ(opened.exitCode, has(c.write[0], "s") ? 0 : 1) << opened.err;
  EXPECT_EQ(ReadFile(work_ / "back \xc3\xa4.txt"), c.back);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, TextCharset,
    testing::Values(CharsetCase{"cp850_as_latin1",
                                cp850Text,
                                {"-et", "+charset=cp850"},
                                latin1Text,
                                {"+charset=cp850"},
                                cp850Back},
                    CharsetCase{"cp850_signed_too",
                                cp850Text,
                                {"-est", "+charset=cp850"},
                                latin1Text,
                                {"+charset=cp850"},
                                cp850Back},
                    CharsetCase{"read_without_charset",
                                cp850Text,
                                {"-et", "+charset=cp850"},
                                latin1Text,
                                {},
                                latin1Text},
                    CharsetCase{
                        "written_without_charset", cp850Text, {"-et"}, cp850Text, {}, cp850Text},
                    CharsetCase{"binary_never_converted",
                                cp850Text,
                                {"-e", "+charset=cp850"},
                                cp850Text,
                                {"+charset=cp850"},
                                cp850Text},
                    CharsetCase{"alt_codes_as_koi8",
                                cp866Text,
                                {"-et", "+charset=alt_codes"},
                                koi8Text,
                                {"+charset=alt_codes"},
                                cp866Text},
                    CharsetCase{"koi8_as_it_is",
                                koi8Text,
                                {"-et", "+charset=koi8"},
                                koi8Text,
                                {"+charset=koi8"},
                                koi8Text}),
    [](const auto& row) { return std::string(row.param.name); });

// A clear signature made from cp850 text holds LATIN1 text, which gpg checks
// and shows; pgp gives the cp850 text back, and a separate signature of the
// text is checked on the converted text.
TEST_F(CharsetMessages, SignaturesAreMadeAndCheckedOnTheConvertedText) {
  const std::string text =
      "Gr\x81\xe1"
      "e\n";
  spit(work_ / letter, text);
  ASSERT_EQ(pgpAsAlice({"-sta", letter, "+charset=cp850", "+batchmode"}).exitCode, 0);
  const std::string clear = ReadFile(work_ / "brief \xc3\xbc.asc");
  EXPECT_TRUE(has(clear,
                  "\nGr\xfc\xdf"
                  "e\n"))
      << clear;
  const Outcome checked = home_->gpg({"--verify", (work_ / "brief \xc3\xbc.asc").string()});
  EXPECT_EQ(checked.exitCode, 0) << checked.err;
  EXPECT_TRUE(has(checked.out, "[GNUPG:] GOODSIG")) << checked.out;
  const Outcome read =
      pgp({"brief \xc3\xbc.asc", "-o", "back.txt", "+charset=cp850", "+batchmode"});
  EXPECT_EQ(read.exitCode, 0) << read.err;
  EXPECT_EQ(ReadFile(work_ / "back.txt"), text);

  ASSERT_EQ(pgpAsAlice({"-sbt", letter, "+charset=cp850", "+batchmode"}).exitCode, 0);
  const Outcome separate = pgp({"brief \xc3\xbc.sig", letter, "+charset=cp850", "+batchmode"});
  EXPECT_EQ(separate.exitCode, 0) << separate.err;
  EXPECT_TRUE(has(separate.err, "Good signature from user")) << separate.err;
  // Without +charset the file as it is does not match the signature.
  const Outcome unconverted = pgp({"brief \xc3\xbc.sig", letter, "+batchmode"});
  EXPECT_NE(unconverted.exitCode, 0) << unconverted.err;
}

// In filter mode the text comes back on standard output converted too.
TEST_F(CharsetMessages, FilterModeConvertsStandardOutput) {
  spit(work_ / letter, cp850Text);
  ASSERT_EQ(pgpAsAlice({"-et", letter, "bob", "+charset=cp850", "+batchmode"}).exitCode, 0);
  std::vector<std::string> argv = {
      "/bin/sh", "-c",
      std::string(PGP_PROGRAM) + " -f +charset=cp850 +batchmode < '" + sealed + "'"};
  const Outcome opened =
      run(argv, {{"PGPPATH", home_->dir().string()}, {"PGPPASS", bobPass}}, work_);
  EXPECT_EQ(opened.out, cp850Back) << opened.err;
}

}  // namespace
}  // namespace pgptest
