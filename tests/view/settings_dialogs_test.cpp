// Preferences (900), the European-version options (1000) and the Launch
// configuration (2900), driven by their control IDs.
#include "viewtest.h"

#include "settings/launch.h"
#include "settings/pgp26ui3.h"
#include "settings/prefs3.h"
#include "settings/settings.h"

#include <QWidget>

#include <algorithm>
#include <filesystem>

namespace {

// The lines of a settings file, without their line ends.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      // Carriage returns are dropped wherever they stand, so files with LF and with CR LF compare
      // alike.
      line += c;
    }
  }
  // Keeps a last line that has no line end, while a closing line end adds no empty line: "a\n\nb"
  // gives "a", "" and "b", and "a\n" gives just "a".
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Index of `line` among the lines of `text`, -1 when absent.
long LineIndex(const std::string& text, const std::string& line) {
  const std::vector<std::string> lines = Lines(text);
  const auto found = std::find(lines.begin(), lines.end(), line);
  // Whole lines are compared, so looking for "Wipe=1" does not match "Wipe=10". With duplicates
  // the first one counts.
  return found == lines.end() ? -1 : found - lines.begin();
}

class SettingsDialogTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    // The dialogs need their control classes registered before they are made; if this fails, gtest
    // skips the test body.
    ASSERT_TRUE(LoadControlLibraries());
  }
};

// ---- Preferences -------------------------------------------------------------

struct OptionBox {
  const char* name;
  int id;
  // Points at the program's own global, so a test can set it before the dialog opens and read what
  // the dialog left in it.
  int16_t* option;
  const char* key;
};

// Key and variable are not always spelled alike: Armor is stored as "ASCIIArmor" and DetachSigF as
// "DetachSigFile". A new option box needs a row here to be covered by the three tests below.
const OptionBox kOptionBoxes[] = {
    {"Armor", 102, &Armor, "ASCIIArmor"},
    {"verbose", 135, &verbose, "Verbose"},
    {"TextMode", 136, &TextMode, "TextMode"},
    {"KeepBinary", 137, &KeepBinary, "KeepBinary"},
    {"showpass", 106, &showpass, "Showpass"},
    {"Wipe", 107, &Wipe, "Wipe"},
    {"DetachSigF", 108, &DetachSigF, "DetachSigFile"},
    {"EyesOnly", 109, &EyesOnly, "EyesOnly"},
    {"SigIntact", 110, &SigIntact, "SigIntact"},
    {"KeepFile", 111, &KeepFile, "KeepFile"},
    {"DebugStatus", 112, &DebugStatus, "DebugStatus"},
};

class PreferencesBoxTest : public SettingsDialogTest,
                           public testing::WithParamInterface<OptionBox> {};

TEST_P(PreferencesBoxTest, ShowsOnlyTheValueOneAsChecked) {
  const OptionBox& box = GetParam();
  // The value 2 stands for a stored number that is neither off nor on. It must show as clear and
  // still be 2 after Cancel, not be tidied to 0.
  for (int16_t value : {0, 1, 2}) {
    *box.option = value;
    bool checked = false;
    RunModal(new PVPrefs3Dlg(nullptr, 900), {[&](PVDialog& d) {
               checked = IsChecked(d, box.id);
               d.Command(IDCANCEL);
             }});
    EXPECT_EQ(checked, value == 1) << "value " << value;
    EXPECT_EQ(*box.option, value) << "Cancel must leave the option alone";
  }
}

TEST_P(PreferencesBoxTest, OkTakesTheClickedBoxAndTheOthersAsShown) {
  const OptionBox& box = GetParam();
  *box.option = 2;  // shown clear: OK turns it into 0, a click into 1
  // Armor serves as the box that is not clicked: set to 1, it is shown checked and OK must copy it
  // back as 1. When Armor itself is under test, it keeps the 2 from the line above.
  Armor = box.option == &Armor ? Armor : 1;
  RunModal(new PVPrefs3Dlg(nullptr, 900), {[&](PVDialog& d) {
             Click(d, box.id);
             Click(d, IDOK);
           }});
  EXPECT_EQ(*box.option, 1);
  if (box.option != &Armor) {
    EXPECT_EQ(Armor, 1);
  }
  // The second run starts from the 1 stored by the first, so the box opens checked and the same
  // click now clears it to 0.
  RunModal(new PVPrefs3Dlg(nullptr, 900), {[&](PVDialog& d) {
             Click(d, box.id);
             Click(d, IDOK);
           }});
  EXPECT_EQ(*box.option, 0);
  EXPECT_TRUE(SettingsText().empty()) << "OK does not write the settings file";
}

TEST_P(PreferencesBoxTest, UpdateWritesTheBoxToTheSettingsFile) {
  const OptionBox& box = GetParam();
  // One click has to turn the box on, so the option must not be 1 when the dialog opens.
  RunModal(new PVPrefs3Dlg(nullptr, 900), {[&](PVDialog& d) {
             Click(d, box.id);
             Click(d, 126);
             d.Command(IDCANCEL);
           }});
  EXPECT_EQ(*box.option, 1) << "Update takes the boxes; Cancel after it keeps them";
  // The full line is looked for, such as "Verbose=1", so the right value under a wrong key does
  // not pass.
  EXPECT_NE(LineIndex(SettingsText(), std::string(box.key) + "=1"), -1) << SettingsText();
}

INSTANTIATE_TEST_SUITE_P(EveryBox, PreferencesBoxTest, testing::ValuesIn(kOptionBoxes),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(SettingsDialogTest, UpdateConfirmsAndWritesEveryKeyInOrder) {
  // Neither text is edited in the preferences, so finding both in the file shows that Update
  // writes all the settings and not just its own boxes.
  LaunchPath = "/opt/tools";
  LaunchProg = "xclock -digital";
  RunModal(new PVPrefs3Dlg(nullptr, 900), {[](PVDialog& d) {
             Click(d, 126);
             EXPECT_TRUE(d.Widget()->isVisible()) << "the dialog stays open after Update";
             Click(d, IDOK);
           }});
  // One message for the whole run: Update confirms, and the OK after it adds nothing.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Completed Revision of TAVRIN30.INI");
  EXPECT_EQ(messages[0].caption, "Tavrin(tm) 3.1");
  const std::string file = SettingsText();
  // Starting at -1 lets one comparison catch two faults. A missing line gives -1, which is not
  // greater than previous, and a line in the wrong place gives an index at or below it. Other
  // lines may stand in between.
  long previous = -1;
  for (const char* line :
       {"VersionByte=0", "ArmorVersion=0", "ASCIIArmor=0", "Wipe=0", "TextMode=0", "KeepBinary=0",
        "Verbose=0", "Showpass=0", "DetachSigFile=0", "EyesOnly=0", "SigIntact=0", "DebugStatus=0",
        "KeepFile=0", "LaunchPath=/opt/tools", "LaunchProg=xclock -digital"}) {
    const long at = LineIndex(file, line);
    ASSERT_GT(at, previous) << line << " missing or out of order in\n" << file;
    previous = at;
  }
}

TEST_F(SettingsDialogTest, UpdateThatCannotWriteSaysSoAndNeverConfirms) {
  // A directory where the settings file should be cannot be replaced.
  std::filesystem::create_directories(win::ProfilePath(kSettingsFile));
  RunModal(new PVPrefs3Dlg(nullptr, 900), {[](PVDialog& d) {
             Click(d, 126);
             Click(d, IDCANCEL);
           }});
  // Exactly one message means that the failure was told and no confirmation followed it.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].text.find("not revised"), std::string::npos) << messages[0].text;
  // Just the bit of the stop icon is tested, so the set of buttons is left open.
  EXPECT_EQ(messages[0].type & MB_ICONSTOP, MB_ICONSTOP);
}

TEST_F(SettingsDialogTest, CancelAfterChangesLeavesEveryOption) {
  // Wipe starts checked while the other three start clear, so the clicks go both ways and Cancel
  // has to discard a clearing as well as a setting.
  Wipe = 1;
  RunModal(new PVPrefs3Dlg(nullptr, 900), {[](PVDialog& d) {
             for (int id : {102, 135, 107, 112}) Click(d, id);
             Click(d, IDCANCEL);
           }});
  EXPECT_EQ(Armor, 0);
  EXPECT_EQ(verbose, 0);
  EXPECT_EQ(Wipe, 1);
  EXPECT_EQ(DebugStatus, 0);
}

TEST_F(SettingsDialogTest, EuropeanOptionsRefusedWithoutTheMarker) {
  // With lockout at 1 the options are refused; the test after this one sets it to 0 and gets into
  // the same dialog.
  lockout = 1;
  // The directory holds a space and a letter of two UTF-8 bytes, so the message must carry the
  // path through unchanged.
  home_dir = "/home/ann/Krypto Ordner \xc3\xbc";
  int frontDialogs = 0;
  RunModal(new PVPrefs3Dlg(nullptr, 900), {[&](PVDialog& d) {
             Click(d, 127);
             frontDialogs = d.ResourceId();
             Click(d, IDCANCEL);
           }});
  EXPECT_EQ(frontDialogs, 900) << "dialog 1000 must not open";
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text,
            "You have not configured for a European version of PGP(tm), this feature is not "
            "implemented.\n\nTo enable the European options, create an empty file named "
            "\"pgp30ui.inf\" in the directory velk30 was started in (" +
                home_dir + "), then start velk30 again.");
  EXPECT_EQ(messages[0].caption, "Check Configuration");
  EXPECT_EQ(messages[0].type, MB_OK | MB_ICONINFORMATION);
  // The message is put up without an owner window.
  EXPECT_EQ(messages[0].owner, nullptr);
}

TEST_F(SettingsDialogTest, SubDialogChangesReachTheFileThroughUpdate) {
  lockout = 0;
  std::vector<int> opened;
  // The steps follow the dialogs as they come to the front. The click on 127 opens the European
  // options, the second step works in them, the third is back in the preferences, and so on. Steps
  // and openings must therefore stay in the same order.
  RunModal(new PVPrefs3Dlg(nullptr, 900), {[](PVDialog& d) { Click(d, 127); },
                                           [&](PVDialog& european) {
                                             opened.push_back(european.ResourceId());
                                             // Radio button 105 stands for armor version 3. Box
                                             // 102 is left clear, which OK stores as version byte
                                             // 2; both numbers are looked for in the file below.
                                             Click(european, 105);
                                             Click(european, IDOK);
                                           },
                                           [](PVDialog& d) { Click(d, 130); },
                                           [&](PVDialog& launch) {
                                             opened.push_back(launch.ResourceId());
                                             // The program alone is changed here, and the launch
                                             // dialog does not write the file for that.
                                             // "LaunchProg=xterm" can therefore get there through
                                             // Update alone.
                                             SetTextOf(launch, 128, "xterm");
                                             Click(launch, IDOK);
                                           },
                                           [](PVDialog& d) {
                                             Click(d, 126);
                                             Click(d, IDCANCEL);
                                           }});
  EXPECT_EQ(opened, (std::vector<int>{1000, 2900}));
  const std::string file = SettingsText();
  EXPECT_NE(LineIndex(file, "ArmorVersion=3"), -1) << file;
  EXPECT_NE(LineIndex(file, "VersionByte=2"), -1) << file;
  EXPECT_NE(LineIndex(file, "LaunchProg=xterm"), -1) << file;
}

// ---- European-version options ------------------------------------------------

struct EuropeanCase {
  const char* name;
  int16_t versionByte, armorVersion;
  std::vector<int> clicks;
  int endWith;
  int16_t expectedVersionByte, expectedArmorVersion;
  // In rising order of ID, because the test scans from 102 to 106 and compares the lists as they
  // are.
  std::vector<int> checkedAtStart;
};

// Box 102 maps to the version byte, checked to 1 and clear to 2, so a stored 0 becomes 2 on OK.
// Radio buttons 103 to 106 map to armor versions 1 to 4, the ID less 102: a stored 3 shows 105,
// and a click on 106 gives 4. A stored 0 or 7 checks no radio button and is kept unless one is
// clicked.
const EuropeanCase kEuropeanCases[] = {
    {"NothingStoredOkGivesVersionByte2", 0, 0, {}, IDOK, 2, 0, {}},
    {"PreSeptemberCheckedGives1", 2, 0, {102}, IDOK, 1, 0, {}},
    {"StoredOneShowsCheckedAndKeeps", 1, 0, {}, IDOK, 1, 0, {102}},
    {"Version262ShownThen27Chosen", 2, 3, {106}, IDOK, 2, 4, {105}},
    {"Version23aChosen", 2, 0, {103}, IDOK, 2, 1, {}},
    {"LastRadioClickedWins", 2, 0, {103, 104}, IDOK, 2, 2, {}},
    {"OutOfRangeShowsNoneAndKeeps", 2, 7, {}, IDOK, 2, 7, {}},
    {"CancelKeepsBoth", 1, 2, {102, 106}, IDCANCEL, 1, 2, {102, 104}},
};

class EuropeanTest : public SettingsDialogTest, public testing::WithParamInterface<EuropeanCase> {};

TEST_P(EuropeanTest, MapsTheControlsToTheTwoValues) {
  const EuropeanCase& c = GetParam();
  version_byte = c.versionByte;
  armor_version = c.armorVersion;
  std::vector<int> checkedAtStart;
  const int end = RunModal(new PVpgp26ui3Dlg(nullptr, 1000), {[&](PVDialog& d) {
                             // The checks are read before the first click, so they show what the
                             // stored values alone produced.
                             for (int id : {102, 103, 104, 105, 106})
                               if (IsChecked(d, id)) checkedAtStart.push_back(id);
                             for (int id : c.clicks) Click(d, id);
                             Click(d, c.endWith);
                           }});
  EXPECT_EQ(end, c.endWith);
  EXPECT_EQ(checkedAtStart, c.checkedAtStart);
  EXPECT_EQ(version_byte, c.expectedVersionByte);
  EXPECT_EQ(armor_version, c.expectedArmorVersion);
}

INSTANTIATE_TEST_SUITE_P(Cases, EuropeanTest, testing::ValuesIn(kEuropeanCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(SettingsDialogTest, RadioButtonsAreOneGroup) {
  // Armor version 1 opens with 103 checked. The click on 105 has to clear it without the test
  // doing so, which is what makes the four one group.
  armor_version = 1;
  std::vector<bool> checked;
  RunModal(new PVpgp26ui3Dlg(nullptr, 1000), {[&](PVDialog& d) {
             Click(d, 105);
             for (int id : {103, 104, 105, 106}) checked.push_back(IsChecked(d, id));
             Click(d, IDCANCEL);
           }});
  EXPECT_EQ(checked, (std::vector<bool>{false, false, true, false}));
}

// ---- Launch configuration ------------------------------------------------------

struct LaunchCase {
  const char* name;
  std::string path, prog;  // typed into 124 and 128
  bool fileWritten;
};

// The directory decides. The first row retypes "/srv/old", so the new program stays in memory and
// the file is not written. "/srv/OLD" differs in case alone and still counts as a change, as does
// emptying the field.
const LaunchCase kLaunchCases[] = {
    {"OnlyProgramChangedWritesNothing", "/srv/old", "xterm", false},
    {"DirectoryChangedWritesBoth", "/srv/new", "xterm -e top", true},
    {"CaseOfALetterCountsAsChange", "/srv/OLD", "NONE", true},
    {"BothEmptiedAreWrittenEmpty", "", "", true},
};

class LaunchTest : public SettingsDialogTest, public testing::WithParamInterface<LaunchCase> {};

TEST_P(LaunchTest, WritesTheFileOnlyWhenTheDirectoryChanged) {
  const LaunchCase& c = GetParam();
  LaunchPath = "/srv/old";
  LaunchProg = "NONE";
  std::string shownPath, shownProg;
  RunModal(new PVLaunchDlg(nullptr, 2900), {[&](PVDialog& d) {
             // Both fields are read before they are overwritten, to show that the dialog opened
             // with the stored values.
             shownPath = TextOf(d, 124);
             shownProg = TextOf(d, 128);
             SetTextOf(d, 124, c.path);
             SetTextOf(d, 128, c.prog);
             Click(d, IDOK);
           }});
  EXPECT_EQ(shownPath, "/srv/old");
  EXPECT_EQ(shownProg, "NONE");
  // Memory takes both texts in every case; it is just the writing of the file that hangs on the
  // directory.
  EXPECT_EQ(LaunchPath, c.path);
  EXPECT_EQ(LaunchProg, c.prog);
  const std::string file = SettingsText();
  if (c.fileWritten) {
    const long pathLine = LineIndex(file, "LaunchPath=" + c.path);
    EXPECT_NE(pathLine, -1) << file;
    // The program's line must follow the directory's directly. For the emptied case, the two lines
    // are "LaunchPath=" and "LaunchProg=" with nothing after the sign.
    EXPECT_EQ(LineIndex(file, "LaunchProg=" + c.prog), pathLine + 1) << file;
  } else {
    EXPECT_TRUE(file.empty()) << file;
  }
  // Unlike Update in the preferences, OK writes here without a confirming message.
  EXPECT_TRUE(messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, LaunchTest, testing::ValuesIn(kLaunchCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(SettingsDialogTest, LaunchKeepsALongPathWhole) {
  // 5 characters and 120 make a path of 125. It has to come through the field, the variable and
  // the file without being cut.
  const std::string longPath = "/srv/" + std::string(120, 'd');
  RunModal(new PVLaunchDlg(nullptr, 2900), {[&](PVDialog& d) {
             SetTextOf(d, 124, longPath);
             Click(d, IDOK);
           }});
  EXPECT_EQ(LaunchPath, longPath);
  EXPECT_NE(LineIndex(SettingsText(), "LaunchPath=" + longPath), -1);
}

TEST_F(SettingsDialogTest, LaunchCancelChangesNothing) {
  LaunchPath = "/a";
  LaunchProg = "b";
  const int end = RunModal(new PVLaunchDlg(nullptr, 2900), {[](PVDialog& d) {
                             // The directory is changed too, because on OK that would write the
                             // file; the empty settings text at the end then shows that Cancel
                             // skipped the writing as well as the copying.
                             SetTextOf(d, 124, "/elsewhere");
                             SetTextOf(d, 128, "other");
                             Click(d, IDCANCEL);
                           }});
  EXPECT_EQ(end, IDCANCEL);
  EXPECT_EQ(LaunchPath, "/a");
  EXPECT_EQ(LaunchProg, "b");
  EXPECT_TRUE(SettingsText().empty());
}

}  // namespace
