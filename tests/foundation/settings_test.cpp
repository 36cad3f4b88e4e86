#include "fixtures.h"

#include "platform/dos/dos.h"
#include "settings/settings.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>

#include <cerrno>
#include <optional>
#include <tuple>

namespace {

struct LoadCase {
  const char* name;
  std::optional<std::string> file;  // nothing: no settings file at all
  std::vector<std::pair<int16_t*, int16_t>> numbers;
  std::vector<std::pair<std::string*, std::string>> texts;
};

const std::string kLong70(70, 'p');
const std::string kLong40 = "/opt/launch/" + std::string(28, 'x');

std::vector<LoadCase> LoadCases() {
  return {
      {"NoFileGivesDefaults",
       std::nullopt,
       {{&Armor, 0}, {&verbose, 0}, {&DebugStatus, 0}, {&armor_version, 0}, {&version_byte, 0}},
       {{&LaunchPath, "NONE"}, {&LaunchProg, "NONE"}, {&PGP_dir, "0"}}},
      {"ArmorTwoStaysTwo", "[OPERATIONS]\nASCIIArmor=2\n", {{&Armor, 2}}, {}},
      {"BlankBeforeDigit", "[OPERATIONS]\nVerbose= 1\n", {{&verbose, 1}}, {}},
      {"SignAndTrailingText",
       "[OPERATIONS]\nWipe=-3x\nTextMode=7 days\n",
       {{&Wipe, -3}, {&TextMode, 7}},
       {}},
      {"NotANumberIsZero", "[OPERATIONS]\nKeepBinary=on\n", {{&KeepBinary, 0}}, {}},
      {"SixteenBitsKept", "[OPERATIONS]\nShowpass=70000\n", {{&showpass, 4464}}, {}},
      {"SectionAndKeysIgnoreCase",
       "[operations]\nasciiarmor=1\nDEBUGSTATUS=2\n",
       {{&Armor, 1}, {&DebugStatus, 2}},
       {}},
      {"BlanksAroundEqualsAndQuotes",
       "[OPERATIONS]\n  EyesOnly  =  1  \nLaunchPath = \"/home/ann/my docs\"\n",
       {{&EyesOnly, 1}},
       {{&LaunchPath, "/home/ann/my docs"}}},
      {"CommentsAndOtherSectionsIgnored",
       "; comment\n[OTHER]\nASCIIArmor=1\n[OPERATIONS]\n;ASCIIArmor=1\nSigIntact=1\n",
       {{&Armor, 0}, {&SigIntact, 1}},
       {}},
      {"CrLfLineEnds",
       "[OPERATIONS]\r\nKeepFile=1\r\nLaunchProg=xterm\r\n",
       {{&KeepFile, 1}},
       {{&LaunchProg, "xterm"}}},
      // Names are kept whole, so the program never acts on a cut path.
      {"LongLaunchProgKeptWhole",
       "[OPERATIONS]\nLaunchProg=" + kLong40 + "\n",
       {},
       {{&LaunchProg, kLong40}}},
      {"LongPathsKeptWhole",
       "[OPERATIONS]\nLaunchPath=" + kLong70 + "\nPGPPath=" + kLong70 + "\n",
       {},
       {{&LaunchPath, kLong70}, {&PGP_dir, kLong70}}},
      {"EmptyValuesStayEmpty",
       "[OPERATIONS]\nLaunchPath=\nLaunchProg=\nPGPPath=\n",
       {},
       {{&LaunchPath, ""}, {&LaunchProg, ""}, {&PGP_dir, ""}}},
      {"NumberCutToFourteen",
       "[OPERATIONS]\nDetachSigFile=00000000000000001\n",
       {{&DetachSigF, 0}},
       {}},
      {"BinaryJunkGivesDefaults",
       std::string("\x7f"
                   "ELF\0\x01\xff[OPER\0ATIONS]\n\xfe=1",
                   20),
       {{&Armor, 0}},
       {{&LaunchPath, "NONE"}}},
  };
}

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadSettingsTest : public ScratchTest, public testing::WithParamInterface<LoadCase> {};

TEST_P(LoadSettingsTest, ReadsEveryKeyIntoItsVariable) {
  const LoadCase& c = GetParam();
  if (c.file) WriteSettings(*c.file);
  LoadSettings();
  for (const auto& [variable, value] : c.numbers) EXPECT_EQ(*variable, value);
  for (const auto& [variable, value] : c.texts) EXPECT_EQ(*variable, value);
  EXPECT_TRUE(messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Settings, LoadSettingsTest, testing::ValuesIn(LoadCases()),
                         [](const auto& row) { return std::string(row.param.name); });

using SettingsFileTest = ScratchTest;

TEST_F(SettingsFileTest, HugeFileGivesDefaultsAndIsNotRewritten) {
  const std::string huge = "[OPERATIONS]\nASCIIArmor=1\n" + std::string(2 << 20, '#');
  WriteSettings(huge);
  LoadSettings();
  EXPECT_EQ(Armor, 0);
  SaveSettings();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].caption, "Tavrin(tm) 3.1");
  EXPECT_NE(messages[0].text.find("TAVRIN30.INI was not revised"), std::string::npos);
  EXPECT_EQ(ReadFile(SettingsPath()), huge);
}

TEST_F(SettingsFileTest, UnreadableFileGivesDefaults) {
  QDir().mkpath(QString::fromStdString(SettingsPath()));  // a folder where the file should be
  LoadSettings();
  EXPECT_EQ(LaunchProg, "NONE");
  EXPECT_EQ(PGP_dir, "0");
}

TEST_F(SettingsFileTest, FirstSaveWritesKeysInWritingOrderAndConfirms) {
  Armor = 1;
  DebugStatus = 2;
  KeepFile = 1;
  armor_version = -1;
  LaunchPath = "/home/ann";
  LaunchProg = "xterm -e top";
  SaveSettings();
  EXPECT_EQ(ReadFile(SettingsPath()),
            "[OPERATIONS]\nVersionByte=0\nArmorVersion=-1\nASCIIArmor=1\nWipe=0\nTextMode=0\n"
            "KeepBinary=0\nVerbose=0\nShowpass=0\nDetachSigFile=0\nEyesOnly=0\nSigIntact=0\n"
            "DebugStatus=2\nKeepFile=1\nLaunchPath=/home/ann\nLaunchProg=xterm -e top\n");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Completed Revision of TAVRIN30.INI");
  EXPECT_EQ(messages[0].caption, "Tavrin(tm) 3.1");
  EXPECT_EQ(messages[0].type, static_cast<unsigned>(MB_OK));
  EXPECT_EQ(messages[0].owner, nullptr);
}

TEST_F(SettingsFileTest, SaveKeepsUnknownKeysCommentsAndOtherSections) {
  WriteSettings(
      "; my settings\r\n[Colors]\r\nBack=red\r\n\r\n[operations]\r\nverbose=1\r\n"
      "MyOwnKey=keep me\r\nPGPPath=/opt/pgp\r\n\r\n[Tail]\r\nx=1\r\n");
  LoadSettings();
  verbose = 0;
  SaveSettings();
  const std::string saved = ReadFile(SettingsPath());
  EXPECT_EQ(saved,
            "; my settings\r\n[Colors]\r\nBack=red\r\n\r\n[operations]\r\nVerbose=0\r\n"
            "MyOwnKey=keep me\r\nPGPPath=/opt/pgp\r\nVersionByte=0\r\nArmorVersion=0\r\n"
            "ASCIIArmor=0\r\nWipe=0\r\nTextMode=0\r\nKeepBinary=0\r\nShowpass=0\r\n"
            "DetachSigFile=0\r\nEyesOnly=0\r\nSigIntact=0\r\nDebugStatus=0\r\nKeepFile=0\r\n"
            "LaunchPath=NONE\r\nLaunchProg=NONE\r\n\r\n[Tail]\r\nx=1\r\n");
}

TEST_F(SettingsFileTest, SaveLaunchSettingsWritesOnlyTheTwoLaunchKeys) {
  LaunchPath = "";
  LaunchProg = "";
  ASSERT_TRUE(SaveLaunchSettings());
  EXPECT_EQ(ReadFile(SettingsPath()), "[OPERATIONS]\nLaunchPath=\nLaunchProg=\n");
  LoadSettings();
  EXPECT_EQ(LaunchPath, "");  // empty, not "NONE"
  EXPECT_TRUE(messages.empty());
}

TEST_F(SettingsFileTest, FailedSaveKeepsTheOldFileWhole) {
  WriteSettings("[OPERATIONS]\nWipe=1\n");
  Wipe = 0;
  LaunchProg = "two\nlines";  // cannot be stored in one INI line
  SaveSettings();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].text.find("was not revised"), std::string::npos);
  EXPECT_EQ(messages[0].type, static_cast<unsigned>(MB_OK | MB_ICONSTOP));
  // All keys or none: the old file is as it was, and no temporary file is left.
  EXPECT_EQ(ReadFile(SettingsPath()), "[OPERATIONS]\nWipe=1\n");
  const QDir folder(QString::fromStdString(Path("config/velk30")));
  EXPECT_EQ(folder.entryList(QDir::Files), QStringList{"TAVRIN30.INI"});
}

TEST_F(SettingsFileTest, ChangedFileIsReadAgain) {
  WriteSettings("[OPERATIONS]\nWipe=1\n");
  LoadSettings();
  EXPECT_EQ(Wipe, 1);
  WriteSettings("[OPERATIONS]\nWipe=7\n");  // same size, written at once
  LoadSettings();
  EXPECT_EQ(Wipe, 7);
}

TEST_F(SettingsFileTest, UnwritableFolderIsReportedNotConfirmed) {
  WriteFile(Path("config/velk30"), "a file where the folder should be");
  SaveSettings();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].text.find("was not revised"), std::string::npos);
}

// ---- Settings files written or edited elsewhere ----------------------------------

std::string Utf16(const std::string& utf8, bool littleEndian) {
  QStringEncoder encoder(littleEndian ? QStringEncoder::Utf16LE : QStringEncoder::Utf16BE);
  const QByteArray bytes = encoder(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
  return (littleEndian ? std::string("\xFF\xFE") : std::string("\xFE\xFF")) + bytes.toStdString();
}

struct ForeignCase {
  const char* name;
  std::string before;
  std::vector<std::pair<int16_t*, int16_t>> numbers;  // as read
  std::string launchProgRead;                         // as read
  std::string launchProg;                             // then written, with LaunchPath "/b"
  std::optional<std::string> after;                   // nothing: the write is refused
  std::string refusal = "";                           // then part of the message
};

std::vector<ForeignCase> ForeignCases() {
  using namespace std::string_literals;
  const std::string cafe = "caf\xC3\xA9";
  return {
      {"CrOnlyLineEnds",
       "[OPERATIONS]\rVerbose=1\rLaunchProg=vi\r",
       {{&verbose, 1}},
       "vi",
       "x",
       "[OPERATIONS]\rVerbose=1\rLaunchProg=x\rLaunchPath=/b\r"},
      {"CrCrLfLineEnds",
       "[OPERATIONS]\r\r\nVerbose=1\r\r\nLaunchProg=xterm\r\r\n",
       {{&verbose, 1}},
       "xterm",
       "vi",
       "[OPERATIONS]\r\r\nVerbose=1\r\r\nLaunchProg=vi\r\r\nLaunchPath=/b\r\r\n"},
      {"MixedLineEndsKeptLineByLine",
       "; mine\r\n[OPERATIONS]\nVerbose=1\r\nLaunchProg=vi\n[Other]\rx=1\r",
       {{&verbose, 1}},
       "vi",
       "x",
       "; mine\r\n[OPERATIONS]\nVerbose=1\r\nLaunchProg=x\nLaunchPath=/b\r\n[Other]\rx=1\r"},
      {"LastLineWithoutLineEnd",
       "[OPERATIONS]\nLaunchProg=vi",
       {},
       "vi",
       "x",
       "[OPERATIONS]\nLaunchProg=x\nLaunchPath=/b\n"},
      {"OtherBlanksAroundNamesAndValues",
       "[\xC2\xA0OPERATIONS\t]\n\fVerbose\v=\xC2\xA0"
       "1\xC2\xA0\n  LaunchProg = \"x y \" \n",
       {{&verbose, 1}},
       "x y ",
       " x y ",
       "[\xC2\xA0OPERATIONS\t]\n\fVerbose\v=\xC2\xA0"
       "1\xC2\xA0\nLaunchProg=\" x y "
       "\"\nLaunchPath=/b\n"},
      {"SectionHeaderWithoutBracket",
       "[Colors]\nVerbose=7\n[OPERATIONS\nVerbose=1\n",
       {{&verbose, 1}},
       "NONE",
       "x",
       "[Colors]\nVerbose=7\n[OPERATIONS\nVerbose=1\nLaunchPath=/b\nLaunchProg=x\n"},
      {"HashLinesAreComments",
       "[OPERATIONS]\n#Verbose=1\n # LaunchProg=evil\nKeepFile=1\n",
       {{&verbose, 0}, {&KeepFile, 1}},
       "NONE",
       "x",
       "[OPERATIONS]\n#Verbose=1\n # LaunchProg=evil\nKeepFile=1\nLaunchPath=/b\nLaunchProg=x\n"},
      {"Utf8ByteOrderMarkKept",
       "\xEF\xBB\xBF[OPERATIONS]\r\nVerbose=1\r\n",
       {{&verbose, 1}},
       "NONE",
       cafe,
       "\xEF\xBB\xBF[OPERATIONS]\r\nVerbose=1\r\nLaunchPath=/b\r\nLaunchProg=" + cafe + "\r\n"},
      {"Utf16LittleEndianWrittenBackAsIs",
       Utf16("[OPERATIONS]\r\nVerbose=1\r\nLaunchProg=" + cafe + "\r\n", true),
       {{&verbose, 1}},
       cafe,
       cafe + " \xE2\x82\xAC",
       Utf16(
           "[OPERATIONS]\r\nVerbose=1\r\nLaunchProg=" + cafe + " \xE2\x82\xAC\r\nLaunchPath=/b\r\n",
           true)},
      {"Utf16BigEndianWrittenBackAsIs",
       Utf16("\xEF\xBB\xBF[OPERATIONS]\nVerbose=1\n", false),
       {},
       "NONE",
       "x",
       Utf16("\xEF\xBB\xBF[OPERATIONS]\nVerbose=1\nLaunchPath=/b\nLaunchProg=x\n", false)},
      {"Utf16RefusesBytesOfAnotherEncoding",
       Utf16("[OPERATIONS]\nVerbose=1\n", true),
       {{&verbose, 1}},
       "NONE",
       "caf\xE9",  // Latin-1
       std::nullopt,
       "is in UTF-16"},
      {"ValueTooLongForTheFileLimit",
       "[OPERATIONS]\nVerbose=1\n",
       {{&verbose, 1}},
       "NONE",
       std::string(1 << 20, 'x'),
       std::nullopt,
       "larger than 1 MiB"},
      {"NulByteMakesItNoSettingsFile",
       "[OPERATIONS]\nVerbose=1\nLaunchProg=a\0b\n"s,
       {{&verbose, 0}},
       "NONE",
       "x",
       std::nullopt,
       "holds a NUL byte"},
      {"BrokenUtf16IsNoSettingsFile",
       "\xFF\xFE[\0O\0P"s,
       {},
       "NONE",
       "x",
       std::nullopt,
       "is not valid UTF-16"},
      {"Utf32IsNoSettingsFile", "\xFF\xFE\0\0[\0\0\0"s, {}, "NONE", "x", std::nullopt, "UTF-32"},
  };
}

void PrintTo(const ForeignCase& c, std::ostream* os) { *os << c.name; }

class ForeignSettingsTest : public ScratchTest, public testing::WithParamInterface<ForeignCase> {};

// A write changes the lines of the keys it writes, adds the missing ones,
// and leaves every other byte as it was; or it is refused and the file stays.
TEST_P(ForeignSettingsTest, ReadAsMeantAndNeverDamaged) {
  const ForeignCase& c = GetParam();
  WriteSettings(c.before);
  LoadSettings();
  for (const auto& [variable, value] : c.numbers) EXPECT_EQ(*variable, value);
  EXPECT_EQ(LaunchProg, c.launchProgRead);

  LaunchPath = "/b";
  LaunchProg = c.launchProg;
  std::string error;
  const bool saved = SaveLaunchSettings(&error);
  if (c.after) {
    EXPECT_TRUE(saved) << error;
    EXPECT_EQ(ReadFile(SettingsPath()), *c.after);
    LoadSettings();
    EXPECT_EQ(LaunchProg, c.launchProg);
    EXPECT_EQ(LaunchPath, "/b");
  } else {
    EXPECT_FALSE(saved);
    EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
    EXPECT_EQ(ReadFile(SettingsPath()), c.before);
  }
  EXPECT_EQ(
      QDir(QString::fromStdString(Path("config/velk30"))).entryList(QDir::Files | QDir::Hidden),
      QStringList{"TAVRIN30.INI"});
}

INSTANTIATE_TEST_SUITE_P(Settings, ForeignSettingsTest, testing::ValuesIn(ForeignCases()),
                         [](const auto& row) { return std::string(row.param.name); });

// Names given with blanks around them are the names without; names and
// values that could not be read back are refused.
TEST_F(SettingsFileTest, GivenNamesAreTrimmedAndUnstorableOnesRefused) {
  const std::string file = "TAVRIN30.INI";
  ASSERT_TRUE(WritePrivateProfileString(" OPERATIONS\t", " Extra ", "1", file));
  EXPECT_EQ(ReadFile(SettingsPath()), "[OPERATIONS]\nExtra=1\n");
  EXPECT_EQ(GetPrivateProfileString("\tOPERATIONS ", " extra ", "0", 14, file), "1");
  using namespace std::string_literals;
  for (const auto& [section, key, value] :
       {std::tuple{"OPERATIONS"s, "a=b"s, "1"s}, std::tuple{"OPERATIONS"s, ";x"s, "1"s},
        std::tuple{"OPERATIONS"s, "[x"s, "1"s}, std::tuple{"OPERATIONS"s, ""s, "1"s},
        std::tuple{"OPER]ATIONS"s, "x"s, "1"s}, std::tuple{"OPERATIONS"s, "x"s, "a\0b"s}}) {
    std::string error;
    EXPECT_FALSE(WritePrivateProfileString(section, key, value, file, &error)) << key;
    EXPECT_FALSE(error.empty());
  }
  EXPECT_EQ(ReadFile(SettingsPath()), "[OPERATIONS]\nExtra=1\n");
}

QStringList FilesIn(const std::string& folder) {
  return QDir(QString::fromStdString(folder)).entryList(QDir::Files | QDir::Hidden);
}

// The write that Qt's buffered file reported as done: on a full disk the
// old file must stay as it was and the user must hear why.
TEST_F(SettingsFileTest, FullDiskKeepsTheOldFileAndNamesTheCause) {
  const SmallDisk disk(Path("config/velk30"));
  MOUNT_OR_SKIP(disk);
  const std::string old = "[OPERATIONS]\nWipe=1\n; mine\n";
  WriteSettings(old);
  disk.FillBlocks();
  LoadSettings();
  Wipe = 0;
  SaveSettings();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "TAVRIN30.INI was not revised: cannot write " + SettingsPath() +
                                  ": No space left on device");
  EXPECT_EQ(ReadFile(SettingsPath()), old);
  EXPECT_EQ(FilesIn(Path("config/velk30")), (QStringList{"filler", "TAVRIN30.INI"}));
}

// Each step of the write failing in turn, as the system would report it.
TEST_F(SettingsFileTest, EveryFailedStepKeepsTheOldFileAndNamesTheCause) {
  const struct {
    dos::WriteStep step;
    int error;
    std::string message;
    bool replaced;  // the folder's sync comes after the rename
  } cases[] = {
      {dos::WriteStep::Create, EACCES, "cannot create %1: Permission denied", false},
      {dos::WriteStep::Write, ENOSPC, "cannot write %1: No space left on device", false},
      {dos::WriteStep::Sync, EIO, "cannot write %1: Input/output error", false},
      {dos::WriteStep::Close, EDQUOT, "cannot write %1: Disk quota exceeded", false},
      {dos::WriteStep::Rename, EXDEV, "cannot write %1: Invalid cross-device link", false},
      {dos::WriteStep::SyncFolder, EIO, "cannot sync the folder of %1: Input/output error", true},
  };
  const std::string old = "[OPERATIONS]\r\nWipe=1\r\n";
  for (const auto& c : cases) {
    WriteSettings(old);
    messages.clear();
    LaunchPath = "/somewhere";
    dos::FailWriteStepForTesting(c.step, c.error);
    const bool saved = SaveLaunchSettings();
    SaveSettings();
    dos::FailWriteStepForTesting(c.step, 0);
    EXPECT_FALSE(saved);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text,
              "TAVRIN30.INI was not revised: " + QString::fromStdString(c.message)
                                                     .arg(QString::fromStdString(SettingsPath()))
                                                     .toStdString());
    if (!c.replaced) {
      EXPECT_EQ(ReadFile(SettingsPath()), old);
    }
    EXPECT_EQ(FilesIn(Path("config/velk30")), QStringList{"TAVRIN30.INI"});
  }
}

}  // namespace
