// Rules of pgp that need no gpg: the command-line grammar and settings, the
// output names and the stored names.

#include "base/failure.h"
#include "base/printable.h"
#include "base/secret_string.h"
#include "cli/command_line.h"
#include "io/armor_filter.h"
#include "io/armor_writer.h"
#include "io/byte_source.h"
#include "io/output_file.h"
#include "keystore/keyblock.h"
#include "keystore/keybox.h"
#include "keystore/keyring.h"
#include "keystore/listing.h"
#include "keystore/packet_reader.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <unistd.h>
#include <zlib.h>
#include <algorithm>
#include <functional>
#include <set>

using namespace pgp;

namespace {

// One row of the accepted-grammar table: a command line split into words, and a callback that
// inspects the Invocation parsed from it. The fixture carries no state of its own, so a row's
// whole meaning lies in its words and its callback. Lines that must be refused go in the BadLine
// table instead, since a throw here fails the row.
struct ParseCase {
  // Becomes the suffix of the generated test name, so it must be unique within its table and use
  // only letters, digits and underscores, as GoogleTest requires.
  const char* name;
  std::vector<std::string> args;
  // Returns void because the ASSERT_ macros used in some callbacks need a void function; a failed
  // ASSERT_ leaves only the callback.
  std::function<void(const Invocation&)> check;
};

class CommandLine : public testing::TestWithParam<ParseCase> {};

// If parsing throws, the callback never runs and GoogleTest reports the exception as the failure.
TEST_P(CommandLine, Parses) { GetParam().check(parseCommandLine(GetParam().args)); }

INSTANTIATE_TEST_SUITE_P(
    Grammar, CommandLine,
    testing::Values(
        ParseCase{
            "signed_encryption_line",
            {"-esta", "+armor_version=2.6.2", "/home/ann/note.txt", "recipient1", "-u", "myself"},
            [](const Invocation& i) {
              EXPECT_TRUE(i.encrypt && i.sign && i.settings.textMode && i.settings.armor);
              EXPECT_EQ(i.settings.armorVersion, "2.6.2");
              // Settings and the value of -u are consumed wherever they stand, so only the two
              // plain words remain, in the order they were typed.
              EXPECT_EQ(i.arguments,
                        (std::vector<std::string>{"/home/ann/note.txt", "recipient1"}));
              EXPECT_EQ(i.localUser, "myself");
            }},
        ParseCase{"upper_case_letters",
                  {"-ESTA", "f"},
                  [](const Invocation& i) {
                    EXPECT_TRUE(i.encrypt && i.sign && i.settings.textMode && i.settings.armor);
                  }},
        ParseCase{"attached_values",
                  {"-ofile.out", "-uAlice", "-zsecret words", "x"},
                  [](const Invocation& i) {
                    EXPECT_EQ(i.output, "file.out");
                    EXPECT_EQ(i.localUser, "Alice");
                    // These two checks must be ASSERT_, because the next line dereferences
                    // passPhrases and takes its first element.
                    ASSERT_TRUE(i.passPhrases);
                    ASSERT_EQ(i.passPhrases->size(), 1u);
                    // The value is the rest of the same word, embedded space included: "-zsecret
                    // words" reaches the parser as one argument.
                    EXPECT_EQ(i.passPhrases->front().view(), "secret words");
                  }},
        ParseCase{"several_pass_phrases_in_order",
                  {"-z", "first words", "x", "-zsecond", "-z", ""},
                  [](const Invocation& i) {
                    ASSERT_TRUE(i.passPhrases);
                    ASSERT_EQ(i.passPhrases->size(), 3u);
                    EXPECT_EQ((*i.passPhrases)[0].view(), "first words");
                    EXPECT_EQ((*i.passPhrases)[1].view(), "second");
                    // An empty word after -z is a real, empty pass phrase. It still counts towards
                    // the three and is not treated as a missing value.
                    EXPECT_EQ((*i.passPhrases)[2].view(), "");
                    EXPECT_EQ(i.arguments, std::vector<std::string>{"x"});
                  }},
        ParseCase{"bare_k_asks_for_the_key_usage",
                  {"-k"},
                  [](const Invocation& i) {
                    EXPECT_TRUE(i.keyHelp);
                    EXPECT_EQ(i.keyCommand, 0);
                  }},
        ParseCase{"value_ends_cluster",
                  {"-so", "out", "in"},
                  [](const Invocation& i) {
                    EXPECT_TRUE(i.sign);
                    // The o is the last letter of its cluster, so its value comes from the next
                    // word; in "-ofile.out" it is the rest of the same word.
                    EXPECT_EQ(i.output, "out");
                    EXPECT_EQ(i.arguments, std::vector<std::string>{"in"});
                  }},
        ParseCase{"options_after_files",
                  {"tavring1.txt", "-o", "tavring1.asc", "-p"},
                  [](const Invocation& i) {
                    EXPECT_TRUE(i.preserveName);
                    // The word after -o is its value, not a second file, and -p is still read as
                    // an option although a file name came first.
                    EXPECT_EQ(i.arguments, std::vector<std::string>{"tavring1.txt"});
                  }},
        ParseCase{"decrypt_letters",
                  {"-pmbd", "f.pgp"},
                  [](const Invocation& i) {
                    EXPECT_TRUE(i.preserveName && i.eyesOnly && i.detached && i.keepSignature);
                  }},
        ParseCase{"key_view_fingerprint",
                  {"-kvc"},
                  [](const Invocation& i) {
                    // The letter after k selects the command and later ones can modify it: "-kvc"
                    // gives command 'v' with modifier "c".
                    EXPECT_EQ(i.keyCommand, 'v');
                    EXPECT_EQ(i.keyModifiers, "c");
                  }},
        ParseCase{"key_extract_armour",
                  {"-KXA", "id", "file"},
                  [](const Invocation& i) {
                    // Key commands are stored in lower case however they were typed, so code that
                    // reads keyCommand compares against 'x', not 'X'.
                    EXPECT_EQ(i.keyCommand, 'x');
                    EXPECT_TRUE(i.settings.armor);
                  }},
        ParseCase{"key_add_is_not_armour",
                  {"-ka", "keys.asc"},
                  [](const Invocation& i) {
                    EXPECT_EQ(i.keyCommand, 'a');
                    // Position decides what the letter a means: straight after k it is the command
                    // itself, while after a command, as in "-KXA", it turns armour on.
                    EXPECT_FALSE(i.settings.armor);
                  }},
        ParseCase{"remove_signatures",
                  {"-krs", "bob"},
                  [](const Invocation& i) {
                    EXPECT_EQ(i.keyCommand, 'r');
                    EXPECT_EQ(i.keyModifiers, "s");
                  }},
        ParseCase{"boolean_default_on_and_prefix",
                  {"+batch", "+clearsig=off", "+encrypt", "+verb=0", "f"},
                  [](const Invocation& i) {
                    // A setting name may be shortened while it stays unambiguous, and a boolean
                    // without "=value" means on. Here "+batch" reaches batchMode and "+encrypt"
                    // reaches encryptToSelf.
                    EXPECT_TRUE(i.settings.batchMode && i.settings.encryptToSelf);
                    EXPECT_FALSE(i.settings.clearSig);
                    EXPECT_EQ(i.settings.verbose, 0);
                  }},
        ParseCase{
            "double_dash_ends_options",
            {"-e", "--", "-oevil", "+force", "--", "-u"},
            [](const Invocation& i) {
              EXPECT_TRUE(i.encrypt);
              // After the first "--" nothing is read as an option or a setting, so "-oevil",
              // "+force" and "-u" leave these three unset.
              EXPECT_FALSE(i.output || i.localUser || i.settings.force);
              // Only the first "--" is consumed; the second is an ordinary argument and stays in
              // the list.
              EXPECT_EQ(i.arguments, (std::vector<std::string>{"-oevil", "+force", "--", "-u"}));
            }},
        ParseCase{"setting_names_any_case",
                  {"+BatchMode=ON", "+KEEPBINARY", "+version_byte=3", "f"},
                  [](const Invocation& i) {
                    EXPECT_TRUE(i.settings.batchMode && i.settings.keepBinary);
                    EXPECT_EQ(i.settings.versionByte, "3");
                  }}),
    [](const auto& row) { return std::string(row.param.name); });

// A command line that must be refused, with a fragment that the error text has to contain.
struct BadLine {
  const char* name;
  std::vector<std::string> args;
  const char* message;
};

class BadCommandLine : public testing::TestWithParam<BadLine> {};

TEST_P(BadCommandLine, FailsWithBadArgs) {
  try {
    parseCommandLine(GetParam().args);
    // FAIL() records the failure and returns rather than throwing by default, so the handler below
    // sees only what the parser threw.
    FAIL() << "accepted";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code(), BadArgError);
    // A substring search leaves the wording around the fragment free to change; the full text is
    // printed on a mismatch.
    EXPECT_NE(std::string(failure.what()).find(GetParam().message), std::string::npos)
        << failure.what();
  }
}

// In "-eq" the e is valid, so the message names only the letter q. "+c" is ambiguous because it
// begins both clearsig and comment. The line break inside the comment value must appear in the
// message as a backslash and an n, which keeps the error on one line. The last row ends with -o,
// leaving no word to serve as its value.
INSTANTIATE_TEST_SUITE_P(
    Grammar, BadCommandLine,
    testing::Values(BadLine{"unknown_letter", {"-eq", "f"}, "Unknown option '-q'"},
                    BadLine{"unknown_key_command", {"-kq"}, "Unknown key command '-kq'"},
                    BadLine{"unknown_setting", {"+frobnicate"}, "Unknown setting '+frobnicate'"},
                    BadLine{"ambiguous_prefix", {"+c"}, "Ambiguous setting '+c'"},
                    BadLine{"bad_boolean", {"+batchmode=maybe"}, "Bad value 'maybe'"},
                    BadLine{"verbose_out_of_range", {"+verbose=4"}, "Bad value '4'"},
                    BadLine{"comment_line_break", {"+comment=a\nb"}, "Bad value 'a\\nb'"},
                    BadLine{"missing_value", {"-e", "f", "-o"}, "Option -o needs a value"}),
    [](const auto& row) { return std::string(row.param.name); });

// One path with the result expected from each of the three extension functions.
struct NameCase {
  const char* name;
  std::string path, dropped, forcedPgp, defaultAsc;
};

class OutputNames : public testing::TestWithParam<NameCase> {};

// Dropping removes the last extension, forcing replaces it or adds one, and defaulting adds one
// only where none exists: "keys" becomes "keys.asc", but "note.txt" stays as it is.
TEST_P(OutputNames, FollowPgp2) {
  const NameCase& c = GetParam();
  EXPECT_EQ(dropExtension(c.path), c.dropped);
  EXPECT_EQ(forceExtension(c.path, ".pgp"), c.forcedPgp);
  EXPECT_EQ(defaultExtension(c.path, ".asc"), c.defaultAsc);
}

// A dot starts an extension only inside the last path component and not as its first character, so
// "/a.b/file" and "dir/.profile" count as having none. Only the final extension is touched:
// "x.tar.gz" is forced to "x.tar.pgp".
INSTANTIATE_TEST_SUITE_P(
    Names, OutputNames,
    testing::Values(NameCase{"text_file", "/home/ann/note.txt", "/home/ann/note",
                             "/home/ann/note.pgp", "/home/ann/note.txt"},
                    NameCase{"no_extension", "keys", "keys", "keys.pgp", "keys.asc"},
                    NameCase{"dot_in_directory", "/a.b/file", "/a.b/file", "/a.b/file.pgp",
                             "/a.b/file.asc"},
                    NameCase{"hidden_file", "dir/.profile", "dir/.profile", "dir/.profile.pgp",
                             "dir/.profile.asc"},
                    NameCase{"two_extensions", "x.tar.gz", "x.tar", "x.tar.pgp", "x.tar.gz"}),
    [](const auto& row) { return std::string(row.param.name); });

// Only the part after the last slash or backslash survives, so a stored name cannot choose a
// directory. Leading dots and dashes are stripped, which avoids hidden files and names that other
// commands would read as options, and a line break becomes an underscore.
TEST(StoredNames, AreSanitised) {
  EXPECT_EQ(sanitizedFileName("../../etc/passwd"), "passwd");
  EXPECT_EQ(sanitizedFileName("C:\\DOCS\\NOTE.TXT"), "NOTE.TXT");
  EXPECT_EQ(sanitizedFileName("..hidden"), "hidden");
  EXPECT_EQ(sanitizedFileName("a\nb"), "a_b");
  EXPECT_EQ(sanitizedFileName("-rf"), "rf");
  // A name made only of stripped characters comes out empty, so callers must be ready for an empty
  // result.
  EXPECT_EQ(sanitizedFileName(".."), "");
}

}  // namespace
