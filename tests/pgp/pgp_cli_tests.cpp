// pgp's command line as PGP 2.6 documented it: text mode and binary files,
// +batchmode's verdict on unsigned files, settings and the configuration
// file, key rings, the signing key, filter mode, file names and questions.
// Every test works in a directory and a PGP directory whose names hold
// blanks and non-ASCII letters, with a copy of Alice's and Bob's keys.

#include "pgp_test_support.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <set>

namespace pgptest {
namespace {

class PgpCli : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pgp-cli-XXXXXX";
    root_ = mkdtemp(pattern);
    home_ = root_ / "PGP Hôme dir";
    work_ = root_ / "Mein Brief ü";
    fs::create_directories(work_);
    // The keys, without the agent's sockets: each test has an agent of its own.
    copyGnupgHome(AliceAndBob::home->dir(), home_);
    fs::permissions(home_, fs::perms::owner_all);
    spit(work_ / "note.txt", plainText);
  }
  void TearDown() override {
    run({"gpgconf", "--homedir", home_.string(), "--kill", "all"}, {}, "/");
    removeTree(root_);
  }

  Outcome pgp(std::vector<std::string> args, std::map<std::string, std::string> env = {},
              const fs::path& input = "/dev/null") const {
    args.insert(args.begin(), PGP_PROGRAM);
    env.emplace("PGPPATH", home_.string());
    return run(args, env, work_, input);
  }
  Outcome gpg(std::vector<std::string> args, const std::string& pass = {}) const {
    args.insert(args.begin(), {"gpg", "--homedir", home_.string(), "--batch", "--status-fd", "1",
                               "--pinentry-mode", "loopback", "--passphrase", pass});
    return run(args, {}, work_);
  }
  // What gpg reads out of a file of the work directory: plaintext and status.
  Outcome gpgDecrypt(const std::string& file, const std::string& pass) const {
    return gpg({"--output", "-", "--decrypt", (work_ / file).string()}, pass);
  }
  std::set<std::string> homeFiles() const {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(home_))
      if (!entry.is_socket()) names.insert(entry.path().lexically_relative(home_).string());
    return names;
  }
  TerminalSession session(std::vector<std::string> args) const {
    args.insert(args.begin(), PGP_PROGRAM);
    return TerminalSession(args, {{"PGPPATH", home_.string()}}, work_);
  }

  fs::path root_, home_, work_;
};

std::string binaryData() {
  std::string data;
  for (int i = 0; i < 4096; ++i) data += static_cast<char>((i * 7919) % 256);
  return data + "\r\n\n\r\0end";
}

// -t on a binary file: PGP turned text mode off, so the file comes back as
// it was, and -sta makes a signed message rather than a clear signature.
struct TextCase {
  const char* name;
  std::vector<std::string> args;
  std::string content;
  std::string output;     // the file pgp writes
  std::string firstLine;  // of the output, when armoured
  bool noted;             // pgp says the file is treated as binary
};

class TextMode : public PgpCli, public testing::WithParamInterface<TextCase> {};

TEST_P(TextMode, BinaryFilesStayBinary) {
  const TextCase& c = GetParam();
  spit(work_ / "in file.dat", c.content);
  std::vector<std::string> args = c.args;
  args.push_back("in file.dat");
  if (has(c.args[0], "e")) args.push_back("bob");
  const Outcome made = pgp(args, {{"PGPPASS", alicePass}});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  EXPECT_EQ(has(made.err, "is not a text file"), c.noted) << made.err;
  const std::string written = ReadFile(work_ / c.output);
  if (!c.firstLine.empty()) {
    EXPECT_EQ(written.substr(0, c.firstLine.size()), c.firstLine);
  }
  const Outcome back = gpgDecrypt(c.output, bobPass);
  EXPECT_TRUE(has(back.out, c.content)) << back.err;
}

INSTANTIATE_TEST_SUITE_P(
    Files, TextMode,
    testing::Values(TextCase{"binary_encrypted", {"-et"}, binaryData(), "in file.pgp", "", true},
                    TextCase{"binary_signed_and_encrypted",
                             {"-estz", alicePass},
                             binaryData(),
                             "in file.pgp",
                             "",
                             true},
                    TextCase{"binary_not_clear_signed",
                             {"-sta", "+batchmode"},
                             binaryData(),
                             "in file.asc",
                             "-----BEGIN PGP MESSAGE-----",
                             true},
                    TextCase{"text_clear_signed",
                             {"-sta", "+batchmode"},
                             plainText,
                             "in file.asc",
                             "-----BEGIN PGP SIGNED MESSAGE-----",
                             false}),
    [](const auto& row) { return std::string(row.param.name); });

// A clear-signed text loses the blanks at its line ends, as PGP 2.6 wrote
// it, and the signature holds; +comment adds the armour's comment line.
TEST_F(PgpCli, ClearSignatureWithoutTrailingBlanksAndWithComment) {
  spit(work_ / "blanks.txt", "first line  \nsecond\t\n  third\n");
  const Outcome made =
      pgp({"-sta", "blanks.txt", "+batchmode", "+comment=Sent by Ann"}, {{"PGPPASS", alicePass}});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string text = ReadFile(work_ / "blanks.asc");
  EXPECT_TRUE(has(text, "\n\nfirst line\nsecond\n  third\n-----BEGIN PGP SIGNATURE-----")) << text;
  EXPECT_TRUE(has(text, "Comment: Sent by Ann\n")) << text;
  const Outcome checked = gpg({"--verify", (work_ / "blanks.asc").string()});
  EXPECT_TRUE(has(checked.out, "[GNUPG:] GOODSIG " + AliceAndBob::aliceId)) << checked.out;
}

// A comment that would add a header line to the armour or drive the
// reader's terminal is refused, shown escaped, and nothing is written.
TEST_F(PgpCli, CommentWithControlCharacterIsRefused) {
  for (const std::string comment : {"Sent\nVersion: forged", "\x1b[2Jclear"}) {
    const Outcome made =
        pgp({"-sta", "note.txt", "+batchmode", "+comment=" + comment}, {{"PGPPASS", alicePass}});
    EXPECT_EQ(made.exitCode, 5) << made.err;
    EXPECT_TRUE(has(made.err, "a control character")) << made.err;
    EXPECT_FALSE(has(made.err, "\x1b[")) << made.err;
    EXPECT_FALSE(std::filesystem::exists(work_ / "note.asc"));
  }
}

// +batchmode's verdict: 0 for a good signature, 1 for none (the plaintext
// is still written); a file of several armoured messages, each in turn: 0
// when a signature was good and nothing failed, as PGP 2.6 ended.
struct BatchCase {
  const char* name;
  std::vector<std::vector<std::string>> makes;  // pgp runs that make the messages
  std::vector<std::string> messages;            // armoured files joined into "in.asc"
  int exitCode;
  std::vector<std::string> written;
};

class BatchVerdict : public PgpCli, public testing::WithParamInterface<BatchCase> {};

TEST_P(BatchVerdict, ExitCodeSaysWhetherItWasSigned) {
  const BatchCase& c = GetParam();
  for (const auto& args : c.makes) ASSERT_EQ(pgp(args, {{"PGPPASS", alicePass}}).exitCode, 0);
  std::string joined;
  for (const std::string& file : c.messages) joined += "Some mail text.\n" + ReadFile(work_ / file);
  spit(work_ / "in.asc", joined);
  const Outcome result = pgp({"+batchmode", "in.asc", "-z", bobPass});
  EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
  for (const std::string& file : c.written) EXPECT_EQ(ReadFile(work_ / file), plainText) << file;
}

INSTANTIATE_TEST_SUITE_P(
    Messages, BatchVerdict,
    testing::Values(
        BatchCase{"signed", {{"-sa", "note.txt"}}, {"note.asc"}, 0, {"in"}},
        BatchCase{"unsigned", {{"-ea", "note.txt", "bob"}}, {"note.asc"}, 1, {"in"}},
        BatchCase{"armoured_literal", {{"-a", "note.txt"}}, {"note.asc"}, 1, {"in"}},
        BatchCase{"two_signed",
                  {{"-sa", "note.txt", "-o", "a.asc"}, {"-esa", "note.txt", "bob", "-o", "b.asc"}},
                  {"a.asc", "b.asc"},
                  0,
                  {"in", "in.2"}},
        BatchCase{"second_unsigned",
                  {{"-sta", "note.txt", "-o", "a.asc"}, {"-ea", "note.txt", "bob", "-o", "b.asc"}},
                  {"a.asc", "b.asc"},
                  0,
                  {"in", "in.2"}},
        BatchCase{
            "none_signed",
            {{"-ea", "note.txt", "bob", "-o", "a.asc"}, {"-ea", "note.txt", "bob", "-o", "b.asc"}},
            {"a.asc", "b.asc"},
            1,
            {"in", "in.2"}}),
    [](const auto& row) { return std::string(row.param.name); });

// -w: once the encrypted copy is complete, the plaintext is overwritten
// with pseudo-random data and removed; a second name of the file (a hard
// link) shows what is left of it on the disk. A separate signature, or a
// command that fails, keeps the plaintext.
struct WipeCase {
  const char* name;
  std::vector<std::string> args;  // "note.txt" follows
  int exitCode;
  std::string output;  // the file written, "" none
  bool wiped;
};

class Wiping : public PgpCli, public testing::WithParamInterface<WipeCase> {};

TEST_P(Wiping, PlaintextOverwrittenWithPseudoRandomData) {
  const WipeCase& c = GetParam();
  const std::string text = plainText + std::string(5000, 'x');
  spit(work_ / "Notiz ö.txt", text);
  fs::create_hard_link(work_ / "Notiz ö.txt", work_ / "second name");
  std::vector<std::string> args = c.args;
  args.insert(args.begin() + 1, "Notiz ö.txt");
  args.push_back("+batchmode");
  const Outcome result = pgp(args, {{"PGPPASS", alicePass}});
  EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
  EXPECT_EQ(fs::exists(work_ / "Notiz ö.txt"), !c.wiped);
  const std::string left = ReadFile(work_ / "second name");
  EXPECT_EQ(left.size(), text.size());
  EXPECT_EQ(left == text, !c.wiped);
  if (c.wiped) {
    EXPECT_FALSE(onlyZeros(left));
    EXPECT_EQ(left.find("quick brown fox"), std::string::npos);
    EXPECT_GT(std::set<char>(left.begin(), left.end()).size(), 200u) << "not pseudo-random";
  }
  if (!c.output.empty()) {
    EXPECT_TRUE(fs::exists(work_ / c.output)) << result.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, Wiping,
    testing::Values(WipeCase{"encrypted", {"-ew", "bob"}, 0, "Notiz ö.pgp", true},
                    WipeCase{"signed_and_encrypted", {"-eswa", "bob"}, 0, "Notiz ö.asc", true},
                    WipeCase{"conventional", {"-cw", "-z", "ein Satz"}, 0, "Notiz ö.pgp", true},
                    WipeCase{"separate_signature_keeps_it", {"-sbw"}, 0, "Notiz ö.sig", false},
                    WipeCase{"failed_encryption_keeps_it", {"-ew", "nobody"}, 21, "", false}),
    [](const auto& row) { return std::string(row.param.name); });

// A file an archiver has compressed already is not compressed again, as
// PGP 2.6 left PKZIP's files; other files are.
struct CompressionCase {
  const char* name;
  std::vector<std::string> args;  // the file follows
  std::string content;
  std::string output;
  bool compressed;  // the message holds a compressed packet
};

class Compression : public PgpCli, public testing::WithParamInterface<CompressionCase> {};

TEST_P(Compression, CompressedFilesAreNotCompressedAgain) {
  const CompressionCase& c = GetParam();
  spit(work_ / "Archiv ä.dat", c.content);
  std::vector<std::string> args = c.args;
  args.insert(args.begin() + 1, "Archiv ä.dat");
  const Outcome made = pgp(args, {{"PGPPASS", alicePass}});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  EXPECT_EQ(has(made.err, "compressed already"), !c.compressed) << made.err;
  const Outcome packets = gpg({"--list-packets", (work_ / c.output).string()}, bobPass);
  EXPECT_TRUE(has(packets.out, ":literal data packet:")) << packets.out << packets.err;
  EXPECT_EQ(has(packets.out, ":compressed packet:"), c.compressed) << packets.out;
  EXPECT_TRUE(has(gpgDecrypt(c.output, bobPass).out, c.content));
}

const std::string zipArchive = std::string("PK\x03\x04\x14\0\0\0", 8) + binaryData();
const std::string gzipData = std::string("\x1f\x8b\x08\0", 4) + binaryData();

INSTANTIATE_TEST_SUITE_P(
    Files, Compression,
    testing::Values(
        CompressionCase{"zip_archive", {"-e", "bob"}, zipArchive, "Archiv ä.pgp", false},
        CompressionCase{"gzip_file_signed", {"-es", "bob"}, gzipData, "Archiv ä.pgp", false},
        CompressionCase{"zip_archive_armoured_alone", {"-a"}, zipArchive, "Archiv ä.asc", false},
        CompressionCase{"text_file", {"-e", "bob"}, plainText, "Archiv ä.pgp", true},
        CompressionCase{"binary_file", {"-e", "bob"}, binaryData(), "Archiv ä.pgp", true}),
    [](const auto& row) { return std::string(row.param.name); });

// +verbose: 0 only problems, 1 PGP's lines, 2 GnuPG's own messages too; 3,
// which PGP 2.6's documentation does not name, is taken as 2.
struct VerboseCase {
  const char* name;
  std::string setting;
  int exitCode;
  std::string said;  // on standard error; "" nothing at all
  bool gpgSpeaks;
};

class Verbosity : public PgpCli, public testing::WithParamInterface<VerboseCase> {};

TEST_P(Verbosity, SaysAsMuchAsAsked) {
  const VerboseCase& c = GetParam();
  const Outcome result = pgp({"-e", "note.txt", "bob", "+batchmode", c.setting});
  EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
  if (c.said.empty()) {
    EXPECT_EQ(result.err, "");
  } else {
    // A written file is named by its full path.
    std::string said = c.said;
    if (const size_t work = said.find("%WORK"); work != std::string::npos)
      said.replace(work, 5, work_.string());
    EXPECT_TRUE(has(result.err, said)) << result.err;
  }
  EXPECT_EQ(has(result.err, "gpg: reading from"), c.gpgSpeaks) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, Verbosity,
    testing::Values(
        VerboseCase{"quiet", "+verbose=0", 0, "", false},
        VerboseCase{"normal", "+verbose=1", 0, "Ciphertext file: %WORK/note.pgp", false},
        VerboseCase{"verbose", "+verbose=2", 0, "Ciphertext file: %WORK/note.pgp", true},
        VerboseCase{"three_as_two", "+verbose=3", 0, "Ciphertext file: %WORK/note.pgp", true},
        VerboseCase{"alone_means_two", "+verbose", 0, "Ciphertext file", true},
        VerboseCase{"four_refused", "+verbose=4", 5, "(0 to 3)", false}),
    [](const auto& row) { return std::string(row.param.name); });

// Settings: "+name=" turns a switch off; the configuration file comes
// first, the command line wins.
TEST_F(PgpCli, EmptyValueTurnsForceOff) {
  spit(work_ / "note.pgp", "keep me");
  const Outcome result = pgp({"-e", "note.txt", "bob", "+force="});
  EXPECT_EQ(result.exitCode, 4) << result.err;
  EXPECT_EQ(ReadFile(work_ / "note.pgp"), "keep me");
}

// The configuration file: what it sets, and files that are ignored whole
// or in a line, with a warning and the defaults.
struct ConfigCase {
  const char* name;
  std::string file;  // "config.txt" or ".pgprc"
  std::string content;
  std::vector<std::string> args;  // after "-e note.txt bob"
  std::string output;             // what encryption writes
  std::string warning;            // empty: none
  mode_t mode = 0600;
};

class ConfigFile : public PgpCli, public testing::WithParamInterface<ConfigCase> {};

TEST_P(ConfigFile, SettingsAreReadSafely) {
  const ConfigCase& c = GetParam();
  spit(home_ / c.file, c.content);
  ::chmod((home_ / c.file).c_str(), c.mode);
  std::vector<std::string> args = {"-e", "note.txt", "bob", "+batchmode"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const Outcome result = pgp(args);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(fs::exists(work_ / c.output)) << result.err;
  const bool warned = c.warning.empty() ? has(result.err, c.file) : has(result.err, c.warning);
  EXPECT_EQ(warned, !c.warning.empty()) << result.err;
  EXPECT_FALSE(has(result.err, "\x1b")) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Files, ConfigFile,
    testing::Values(
        ConfigCase{"armor_on", "config.txt", "# mine\nArmor = on\n", {}, "note.asc", ""},
        ConfigCase{"pgprc", ".pgprc", "ARMOR=on\n", {}, "note.asc", ""},
        ConfigCase{
            "command_line_wins", "config.txt", "Armor = on\n", {"+armor=off"}, "note.pgp", ""},
        ConfigCase{"bom_crlf_quotes_comment",
                   "config.txt",
                   "\xef\xbb\xbfMyName = \"Bob Example\"\r\narmor on   # a comment\r\narmor=on\r\n",
                   {},
                   "note.asc",
                   "line 2"},
        ConfigCase{"unknown_name_line_skipped",
                   "config.txt",
                   "Colour = blue\narmor = on\n",
                   {},
                   "note.asc",
                   "line 1: Unknown setting '+colour'"},
        ConfigCase{"bad_value_line_skipped",
                   "config.txt",
                   "verbose = loud\narmor = on\n",
                   {},
                   "note.asc",
                   "line 1: Bad value 'loud'"},
        ConfigCase{"control_character_line_skipped",
                   "config.txt",
                   "comment = \x1b[2Jfake\narmor = on\n",
                   {},
                   "note.asc",
                   "line 1: a control character"},
        ConfigCase{"nul_byte_file_ignored",
                   "config.txt",
                   std::string("armor = on\n\0", 12),
                   {},
                   "note.pgp",
                   "not a text file"},
        ConfigCase{"writable_by_others_ignored",
                   "config.txt",
                   "armor = on\n",
                   {},
                   "note.pgp",
                   "others may change it",
                   0666},
        ConfigCase{"too_large_ignored",
                   "config.txt",
                   "armor = on\n" + std::string(70000, '#'),
                   {},
                   "note.pgp",
                   "larger than 64 KiB"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(PgpCli, ConfigFileThatIsNoFileIsIgnored) {
  fs::create_directory(home_ / "config.txt");
  const Outcome directory = pgp({"-e", "note.txt", "bob"});
  EXPECT_EQ(directory.exitCode, 0) << directory.err;
  EXPECT_TRUE(has(directory.err, "not a regular file")) << directory.err;
  fs::remove(home_ / "config.txt");
  ASSERT_EQ(::mkfifo((home_ / "config.txt").c_str(), 0600), 0);  // must not block
  const Outcome pipe = pgp({"-e", "note.txt", "bob", "+force"});
  EXPECT_EQ(pipe.exitCode, 0) << pipe.err;
  EXPECT_TRUE(has(pipe.err, "not a regular file")) << pipe.err;
}

// The signing key: -u, else +myname (command line or configuration file),
// else the first key of your own; +encrypttoself adds that key.
struct SignerCase {
  const char* name;
  std::string config;
  std::vector<std::string> args;
  std::string signer;   // 16 hex digits, or "" for an encryption without signature
  std::string selfKey;  // whose pass phrase decrypts it besides the recipient's
};

class Signer : public PgpCli, public testing::WithParamInterface<SignerCase> {};

TEST_P(Signer, KeyIsTheOneNamed) {
  const SignerCase& c = GetParam();
  if (!c.config.empty()) spit(home_ / "config.txt", c.config);
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"+batchmode", "-o", "out.pgp"});
  const std::string pass = has(c.config + " " + c.args.back(), "bob") ? bobPass : alicePass;
  const Outcome made = pgp(args, {{"PGPPASS", pass}});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string signer = c.signer == "alice" ? AliceAndBob::aliceId
                             : c.signer == "bob" ? AliceAndBob::bobId
                                                 : "";
  if (!signer.empty()) {
    const Outcome read = gpgDecrypt("out.pgp", c.selfKey == "bob" ? bobPass : alicePass);
    EXPECT_TRUE(has(read.out, "[GNUPG:] GOODSIG " + signer)) << read.out << read.err;
  }
  if (!c.selfKey.empty()) {
    // The file is for the self key too: its holder decrypts it.
    const std::string selfPass = c.selfKey == "bob" ? bobPass : alicePass;
    EXPECT_TRUE(has(gpgDecrypt("out.pgp", selfPass).out, "DECRYPTION_OKAY"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Signer,
    testing::Values(
        SignerCase{"first_own_key", "", {"-s", "note.txt"}, "alice", ""},
        SignerCase{"myname_on_command_line", "", {"-s", "note.txt", "+myname=bob"}, "bob", ""},
        SignerCase{"myname_in_config", "MyName = bob\n", {"-s", "note.txt"}, "bob", ""},
        SignerCase{"u_over_myname", "MyName = alice\n", {"-s", "note.txt", "-u", "bob"}, "bob", ""},
        SignerCase{"encrypttoself_first_own_key",
                   "",
                   {"-e", "note.txt", "bob", "+encrypttoself"},
                   "",
                   "alice"},
        SignerCase{"encrypttoself_myname",
                   "",
                   {"-e", "note.txt", "alice", "+encrypttoself", "+myname=bob"},
                   "",
                   "bob"}),
    [](const auto& row) { return std::string(row.param.name); });

// Key rings: named ones are found where they are named, or refused; nothing
// empty appears in PGP's directory.
struct RingCase {
  const char* name;
  std::vector<std::string> args;
  int exitCode;
  std::string shown;  // on standard output or error
  std::string made;   // a file made in the work directory
};

class Rings : public PgpCli, public testing::WithParamInterface<RingCase> {};

TEST_P(Rings, NamedRingsAreUsedOrRefused) {
  const RingCase& c = GetParam();
  ASSERT_EQ(
      gpg({"--armor", "--output", (work_ / "bob key.asc").string(), "--export", "bob"}).exitCode,
      0);
  const std::set<std::string> before = homeFiles();
  const Outcome result = pgp(c.args);
  EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
  EXPECT_TRUE(has(result.out + result.err, c.shown)) << result.out << result.err;
  if (!c.made.empty()) {
    EXPECT_TRUE(fs::exists(work_ / c.made));
  }
  std::set<std::string> after = homeFiles();
  // The ring files kept for other programs follow gpg's key store, whatever the command.
  for (const char* changed :
       {"pubring.kbx~", "random_seed", "trustdb.gpg", "pubring.pgp", "secring.pgp"})
    after.erase(changed);
  for (const std::string& name : after) EXPECT_TRUE(before.count(name)) << "made: " << name;
}

INSTANTIATE_TEST_SUITE_P(
    Names, Rings,
    testing::Values(
        RingCase{"default_ring_by_pgp_name", {"-kv", "alice", "pubring.pgp"}, 0, "1 matching key"},
        RingCase{"missing_ring_refused",
                 {"-kv", "alice", "no such ring"},
                 2,
                 "Key ring 'no such ring' does not exist."},
        RingCase{"missing_pubring_setting_refused",
                 {"-kv", "alice", "+pubring=gone.pgp"},
                 2,
                 "'gone.pgp' does not exist"},
        RingCase{"secret_ring_refused", {"-kc", "alice", "secring.pgp"}, 5, "secret key ring"},
        RingCase{"secring_setting_refused",
                 {"-e", "note.txt", "bob", "+secring=mine.skr"},
                 5,
                 "+secring"},
        RingCase{"keys_added_to_new_ring_here",
                 {"-ka", "bob key.asc", "Neuer Ring"},
                 0,
                 "",
                 "Neuer Ring.pgp"},
        RingCase{"key_file_added_on_force", {"bob key.asc", "+force"}, 0, "added"}),
    [](const auto& row) { return std::string(row.param.name); });

// A ring made by -ka is then used by name, with or without ".pgp", and by
// +pubring for encryption: recipients are looked up there alone.
TEST_F(PgpCli, RingOfOwnIsUsedForListingsAndRecipients) {
  ASSERT_EQ(gpg({"--armor", "--output", (work_ / "bob.asc").string(), "--export", "bob"}).exitCode,
            0);
  ASSERT_EQ(pgp({"-ka", "bob.asc", "Bobs Ring"}).exitCode, 0);
  const Outcome listed = pgp({"-kv", "", "Bobs Ring"});
  EXPECT_TRUE(has(listed.out, "Bob Example")) << listed.out << listed.err;
  EXPECT_FALSE(has(listed.out, "Alice")) << listed.out;
  const Outcome notThere = pgp({"-e", "note.txt", "alice", "+pubring=Bobs Ring.pgp", "+batchmode"});
  EXPECT_EQ(notThere.exitCode, 21) << notThere.err;
  const Outcome there = pgp({"-e", "note.txt", "bob", "+pubring=Bobs Ring.pgp", "+batchmode"});
  EXPECT_EQ(there.exitCode, 0) << there.err;
}

// Filter mode, with the pass phrase on the first line of standard input as
// PGP's mailer recipes give it (PGPPASSFD=0); -a alone; the output named by
// a second argument; "name.asc" looked for before "name.pgp".
TEST_F(PgpCli, FilterModeReadsStandardInputAndWritesStandardOutput) {
  const Outcome encrypted =
      pgp({"-feast", "bob", "+batchmode"}, {{"PGPPASS", alicePass}}, work_ / "note.txt");
  ASSERT_EQ(encrypted.exitCode, 0) << encrypted.err;
  EXPECT_EQ(encrypted.out.rfind("-----BEGIN PGP MESSAGE-----", 0), 0u) << encrypted.out;
  spit(work_ / "mail in", bobPass + "\n" + encrypted.out);
  const Outcome decrypted = pgp({"-f", "+batchmode"}, {{"PGPPASSFD", "0"}}, work_ / "mail in");
  EXPECT_EQ(decrypted.exitCode, 0) << decrypted.err;
  EXPECT_EQ(decrypted.out, plainText);
  EXPECT_FALSE(has(decrypted.err, "Nothing was written")) << decrypted.err;
}

// -fb: the plaintext of the message on standard input goes to standard
// output, its signature certificate into the file -o names (".sig" added
// when the name has no ending), which gpg then checks against the text.
struct FilterSeparationCase {
  const char* name;
  std::vector<std::string> make;  // the pgp run that makes "message" from note.txt
  std::vector<std::string> args;  // after "-fb"
  int exitCode;
  std::string shown;        // standard output holds it
  std::string certificate;  // the file written, "" none
};

class FilterSeparation : public PgpCli, public testing::WithParamInterface<FilterSeparationCase> {};

TEST_P(FilterSeparation, PlaintextOutCertificateBeside) {
  const FilterSeparationCase& c = GetParam();
  std::vector<std::string> make = c.make;
  make.insert(make.end(), {"note.txt", "-o", "message", "+batchmode"});
  if (c.make[0] == "-es" || c.make[0] == "-e") make.push_back("bob");
  ASSERT_EQ(pgp(make, {{"PGPPASS", alicePass}}).exitCode, 0);
  std::vector<std::string> args = {"-fb", "+batchmode", "-z", bobPass};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const Outcome result = pgp(args, {}, work_ / "message");
  EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
  EXPECT_TRUE(has(result.out, c.shown)) << result.out;
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(work_)) files.insert(entry.path().filename());
  EXPECT_EQ(files,
            (c.certificate.empty() ? std::set<std::string>{"note.txt", "message"}
                                   : std::set<std::string>{"note.txt", "message", c.certificate}));
  if (c.certificate.empty()) return;
  spit(work_ / "shown", result.out);
  const Outcome checked =
      gpg({"--verify", (work_ / c.certificate).string(), (work_ / "shown").string()});
  EXPECT_TRUE(has(checked.out, "[GNUPG:] GOODSIG " + AliceAndBob::aliceId)) << checked.out;
}

INSTANTIATE_TEST_SUITE_P(
    Messages, FilterSeparation,
    testing::Values(FilterSeparationCase{"signed_and_encrypted",
                                         {"-es"},
                                         {"-o", "Unterschrift ü"},
                                         0,
                                         plainText,
                                         "Unterschrift ü.sig"},
                    FilterSeparationCase{
                        "signed_armoured", {"-sa"}, {"-o", "Brief.sig"}, 0, plainText, "Brief.sig"},
                    FilterSeparationCase{"clear_signed_has_none_to_separate",
                                         {"-sta"},
                                         {"-o", "Brief"},
                                         0,
                                         "jumps over the lazy dog.",
                                         ""},
                    FilterSeparationCase{"unsigned", {"-e"}, {"-o", "Brief"}, 0, plainText, ""},
                    FilterSeparationCase{"no_o_refused", {"-es"}, {}, 5, "", ""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(PgpCli, ArmourAloneAndOutputNames) {
  const Outcome armoured = pgp({"-a", "note.txt"});
  ASSERT_EQ(armoured.exitCode, 0) << armoured.err;
  EXPECT_EQ(ReadFile(work_ / "note.asc").rfind("-----BEGIN PGP MESSAGE-----", 0), 0u);
  ASSERT_EQ(pgp({"-c", "note.txt", "-z", "conventional"}).exitCode, 0);
  // "note" is both note.asc and note.pgp: the armoured one is read first.
  const Outcome read = pgp({"note", "Brief über.txt", "-z", "wrong"});
  EXPECT_EQ(read.exitCode, 0) << read.err;
  EXPECT_EQ(ReadFile(work_ / "Brief über.txt"), plainText);
}

// -h: PGP's usage summary, with every command letter.
TEST_F(PgpCli, UsageNamesEveryCommand) {
  const Outcome usage = pgp({"-h"});
  EXPECT_EQ(usage.exitCode, 0);
  for (const char* part :
       {"pgp -e ", "pgp -s ", "pgp -c ", "pgp -sta ", "pgp -a ", "-f",
        "pgp ciphertextfile [plaintextfile]", "pgp keyfile", "pgp -kg", "+pubring", "config.txt"})
    EXPECT_TRUE(has(usage.out, part)) << part;
}

// On a terminal: the recipients asked for when none is named (velk30's
// directory encryption relies on it), and eyes-only text through the pager.
TEST_F(PgpCli, RecipientsAreAskedForOnTheTerminal) {
  TerminalSession asked = session({"-e", "note.txt", "+encrypttoself=on"});
  ASSERT_TRUE(asked.shows("Enter the recipient's user ID: "));
  asked.type("bob\n");
  ASSERT_TRUE(asked.shows("press Enter when done: "));
  asked.type("\n");
  EXPECT_EQ(asked.finish(), 0);
  EXPECT_TRUE(has(gpgDecrypt("note.pgp", bobPass).out, "DECRYPTION_OKAY"));
  EXPECT_TRUE(has(gpgDecrypt("note.pgp", alicePass).out, "DECRYPTION_OKAY"));
}

TEST_F(PgpCli, EyesOnlyTextGoesThroughThePager) {
  ASSERT_EQ(pgp({"-e", "note.txt", "bob"}).exitCode, 0);
  TerminalSession shown = session({"-m", "note.pgp", "-z", bobPass, "+pager=sed s/^/PAGED:/"});
  EXPECT_TRUE(shown.shows("PAGED:The quick brown fox"));
  EXPECT_EQ(shown.finish(), 0);
  EXPECT_FALSE(fs::exists(work_ / "note"));
}

// The examples of the PGP reference (VELK.HLP's pages, <pre class="example">)
// run as written, each in a fresh folder holding the files they name.
std::vector<std::string> helpExamples() {
  std::vector<std::string> examples;
  const std::string open = "<pre class=\"example\">";
  for (const auto& page : fs::directory_iterator(HELP_DIR)) {
    const std::string text = ReadFile(page.path());
    for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
      at += open.size();
      std::string example = text.substr(at, text.find("</pre>", at) - at);
      for (const auto& [entity, character] : {std::pair<std::string, std::string>{"&lt;", "<"},
                                              {"&gt;", ">"},
                                              {"&quot;", "\""},
                                              {"&amp;", "&"}})
        for (size_t e; (e = example.find(entity)) != std::string::npos;)
          example.replace(e, entity.size(), character);
      examples.push_back(example);
    }
  }
  return examples;
}

TEST_F(PgpCli, HelpExamplesRunAsWritten) {
  const fs::path files = work_ / "Vorlage";
  fs::create_directory(files);
  for (const char* name : {"letter.txt", "report.txt", "-draft.txt"}) spit(files / name, plainText);
  spit(files / "passphrase-file", alicePass + "\n");
  const std::map<std::string, std::string> env = {
      {"PGPPASS", alicePass},
      {"PATH", fs::path(PGP_PROGRAM).parent_path().string() + ":" + std::getenv("PATH")}};
  const auto make = [&](const std::vector<std::string>& args) {
    std::vector<std::string> argv = {PGP_PROGRAM, "+batchmode"};
    argv.insert(argv.end(), args.begin(), args.end());
    const Outcome made = run(argv, {{"PGPPASS", alicePass}, {"PGPPATH", home_.string()}}, files);
    ASSERT_EQ(made.exitCode, 0) << made.err;
  };
  make({"-sb", "report.txt"});
  make({"-es", "letter.txt", "alice", "-o", "message.pgp"});
  make({"-esa", "letter.txt", "alice", "-o", "message.asc"});

  const std::vector<std::string> examples = helpExamples();
  ASSERT_GE(examples.size(), 12u);
  for (size_t i = 0; i < examples.size(); ++i) {
    const fs::path dir = work_ / ("Beispiel " + std::to_string(i) + " ü");
    fs::copy(files, dir);
    std::map<std::string, std::string> withHome = env;
    withHome.emplace("PGPPATH", home_.string());
    const Outcome result = run({"/bin/sh", "-c", examples[i]}, withHome, dir);
    EXPECT_EQ(result.exitCode, 0) << examples[i] << "\n" << result.err;
  }
}

}  // namespace
}  // namespace pgptest
