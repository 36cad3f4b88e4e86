// Dialog 400, encrypting and signing: the switch string and the runner
// parameters, the user-ID argument, Cancel, and Browse.
#include "dialogs_fixture.h"

namespace fileopstest {
namespace {

// ---- The switch string and the runner parameters ---------------------------------

struct SwitchCase {
  const char* name;
  // Only the value 1 turns one of these on; the OnlyOneMeansOn row gives wipe and armor a 2 and
  // still expects a bare "-es". The letters that are on follow "-es" in a fixed order, w, t, a, m,
  // b, so all five make "-eswtamb".
  int16_t wipe, textMode, armor, eyesOnly, detachSig;
  // The two version fields are choices, not the text pgp gets: armorVersion 1 is written as 2.3a
  // and 3 as 2.6.2, versionByte 1 as 2 and 2 as 3. A verbose of 1 likewise comes out as
  // "+verbose=2".
  int16_t keepBinary, verbose, showpass, armorVersion, versionByte, lockout;
  std::string pgpLine;  // what follows "PGP.EXE" for file note.txt and recipient bob
  // What the two globals hold once the dialog is done. They differ from the values put in only in
  // the lockout row, where 3 and 2 both become 0.
  int16_t armorVersionAfter, versionByteAfter;
};

// GoogleTest finds this by the argument's type; without it a failing row would be printed as the
// raw bytes of the struct.
void PrintTo(const SwitchCase& c, std::ostream* out) { *out << c.name; }

class SwitchString : public FileOpsDialogs, public testing::WithParamInterface<SwitchCase> {};

TEST_P(SwitchString, ReachesTheBatchAndPgp) {
  const SwitchCase& c = GetParam();
  // Every option is set, zeros included, so the result rests on the row alone and not on what a
  // global held before.
  Wipe = c.wipe;
  TextMode = c.textMode;
  Armor = c.armor;
  EyesOnly = c.eyesOnly;
  DetachSigF = c.detachSig;
  KeepBinary = c.keepBinary;
  verbose = c.verbose;
  showpass = c.showpass;
  armor_version = c.armorVersion;
  version_byte = c.versionByte;
  lockout = c.lockout;

  // The globals must be set by now, as this call opens the dialog and presses Ok. The empty last
  // argument is the own user ID, so no "-u" is expected.
  RunSignedOk("note.txt", "bob", "");

  EXPECT_EQ(Batch(), ExpectedBatch(c.pgpLine));
  // Starts with one run of no arguments and fills it, so a second run of pgp would fail the
  // comparison as well. Cutting at blanks is enough because no line in this table has a quoted
  // word: " -esa note.txt bob" gives "-esa", "note.txt" and "bob".
  std::vector<Words> expectedRuns{{}};
  std::stringstream words(c.pgpLine);
  for (std::string word; words >> word;) expectedRuns[0].push_back(word);
  EXPECT_EQ(PgpRuns(), expectedRuns);
  // Tells a parameter merely left out from one that was cleared: with armor off the 3 stays in the
  // global though nothing is written for it, while lockout sets the global itself to 0.
  EXPECT_EQ(armor_version, c.armorVersionAfter);
  EXPECT_EQ(version_byte, c.versionByteAfter);
  // The batch file lies in pgpDir_, but the process must be in home_ when the dialog has ended.
  EXPECT_EQ(dos::getcurdir(), home_.string());
}

// The values of a row stand in the order of the struct's fields. The row's name becomes part of
// the test's name, so it must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Options, SwitchString,
    testing::Values(
        SwitchCase{"AllLettersOff", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, " -es note.txt bob", 0, 0},
        SwitchCase{"AllLettersInTheirOrder", 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0,
                   " -eswtamb note.txt bob", 0, 0},
        SwitchCase{"TextAndArmorWithArmorVersion", 0, 1, 1, 0, 0, 0, 0, 0, 3, 0, 0,
                   " -esta +armor_version=2.6.2 note.txt bob", 3, 0},
        SwitchCase{"ArmorOffDropsArmorVersion", 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0,
                   " -es note.txt bob", 3, 0},
        SwitchCase{"VersionByte", 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0,
                   " -es +version_byte=3 note.txt bob", 0, 2},
        SwitchCase{"LockoutClearsTheEuropeanOptions", 0, 0, 1, 0, 0, 0, 0, 0, 3, 2, 1,
                   " -esa note.txt bob", 0, 0},
        SwitchCase{"RunnerParametersInOrder", 0, 0, 1, 0, 0, 1, 1, 1, 1, 1, 0,
                   " -esa +keepbinary=on +verbose=2 +showpass=on +armor_version=2.3a "
                   "+version_byte=2 note.txt bob",
                   1, 1},
        SwitchCase{"OnlyOneMeansOn", 2, 0, 2, 0, 0, 2, 0, 0, 3, 0, 0, " -es note.txt bob", 3, 0}),
    [](const testing::TestParamInfo<SwitchCase>& row) { return std::string(row.param.name); });

// ---- The user-ID argument ---------------------------------------------------------

struct UserIdCase {
  const char* name;
  std::string recipients, own;
  // The text as the batch file has it, quoting and doubled percent signs included.
  std::string pgpLine;
  // The arguments pgp receives once that quoting is undone. They are listed apart because the line
  // cannot simply be cut at blanks: "Ann Smith" is one argument, and "%%" in the batch arrives as
  // "%".
  Words pgpArguments;
};

void PrintTo(const UserIdCase& c, std::ostream* out) { *out << c.name; }

class UserIdArgument : public FileOpsDialogs, public testing::WithParamInterface<UserIdCase> {};

TEST_P(UserIdArgument, ReachesTheBatchAndPgp) {
  const UserIdCase& c = GetParam();
  RunSignedOk("note.txt", c.recipients, c.own);
  EXPECT_EQ(Batch(), ExpectedBatch(c.pgpLine));
  EXPECT_EQ(PgpRuns(), std::vector<Words>{c.pgpArguments});
}

// Recipients are split at blanks, while the own user ID stays one argument and counts only from
// three letters on: "al" is dropped, "ali" gives "-u ali". Letters are counted, not bytes, so the
// two-letter name that takes three bytes in UTF-8 is dropped too. With no recipient its place
// stays empty, which leaves two blanks before "-u" in the batch but adds no argument.
INSTANTIATE_TEST_SUITE_P(Fields, UserIdArgument,
                         testing::Values(UserIdCase{"TwoRecipients",
                                                    "bob carol",
                                                    "",
                                                    " -es note.txt bob carol",
                                                    {"-es", "note.txt", "bob", "carol"}},
                                         UserIdCase{"OwnUserIdOfTwoIsIgnored",
                                                    "bob",
                                                    "al",
                                                    " -es note.txt bob",
                                                    {"-es", "note.txt", "bob"}},
                                         UserIdCase{"OwnUserIdOfThreeSigns",
                                                    "bob",
                                                    "ali",
                                                    " -es note.txt bob -u ali",
                                                    {"-es", "note.txt", "bob", "-u", "ali"}},
                                         UserIdCase{"OwnUserIdWithABlankIsOneArgument",
                                                    "bob",
                                                    "Ann Smith",
                                                    " -es note.txt bob -u \"Ann Smith\"",
                                                    {"-es", "note.txt", "bob", "-u", "Ann Smith"}},
                                         UserIdCase{"OwnUserIdOfTwoLettersInThreeBytesIsIgnored",
                                                    "bob",
                                                    "J\u00f6",
                                                    " -es note.txt bob",
                                                    {"-es", "note.txt", "bob"}},
                                         UserIdCase{"NoRecipientWithOwnUserId",
                                                    "",
                                                    "alice",
                                                    " -es note.txt  -u alice",
                                                    {"-es", "note.txt", "-u", "alice"}},
                                         UserIdCase{"HostileRecipientIsOneArgument",
                                                    "0x&|>%^<",
                                                    "",
                                                    " -es note.txt \"0x&|>%%^<\"",
                                                    {"-es", "note.txt", "0x&|>%^<"}}),
                         [](const testing::TestParamInfo<UserIdCase>& row) {
                           return std::string(row.param.name);
                         });

TEST_F(FileOpsDialogs, LongFileNameReachesPgpWhole) {
  // 305 characters in all (150 + 1 + 154), split over a directory because common file systems
  // allow at most 255 bytes in one name.
  const std::string name = std::string(150, 'n') + "/" + std::string(150, 'n') + ".txt";
  fs::create_directories(pgpDir_ / std::string(150, 'n'));
  std::ofstream(pgpDir_ / name) << "long";
  RunSignedOk(name, "bob", "");
  EXPECT_EQ(PgpRuns(), (std::vector<Words>{{"-es", name, "bob"}}));
}

TEST_F(FileOpsDialogs, CancelRunsNothing) {
  EXPECT_EQ(RunSigned([](HWND view) {
              harness::Type(view, 124, "note.txt");
              harness::Click(view, IDCANCEL);
            }),
            IDCANCEL);
  // The batch file must not even have been written, which an empty run log alone would not show.
  EXPECT_FALSE(fs::exists(pgpDir_ / kBatchFile));
  EXPECT_TRUE(PgpRuns().empty());
  EXPECT_EQ(TheArgs, "");
}

TEST_F(FileOpsDialogs, OkWithAnotherNotificationDoesNothing) {
  // Filled in below, before ExecDialog shows the dialog; the callback captures it by reference and
  // so sees the real pointer.
  PVDL_SIGNEDE3Dlg* dialog = nullptr;
  harness::WhenShown(400, [&](HWND view) {
    harness::Type(view, 124, "note.txt");
    dialog->Command(IDOK, BN_DOUBLECLICKED);
    dialog->Command(IDCANCEL, BN_DOUBLECLICKED);
    // Checked before the real Cancel: had either double-click notification been taken as a click,
    // the dialog would already be gone.
    EXPECT_EQ(harness::ActiveResource(), 400);
    harness::Click(view, IDCANCEL);
  });
  dialog = new PVDL_SIGNEDE3Dlg(nullptr, 400);
  EXPECT_EQ(GetModule()->ExecDialog(dialog), IDCANCEL);
  EXPECT_TRUE(PgpRuns().empty());
}

// While the job runs the dialog stays live, but Ok, Cancel and Browse are
// refused: one job at a time, and no dialog closed under its running Ok.
TEST_F(FileOpsDialogs, CommandsDuringTheRunAreRefused) {
  bool running = false;
  std::string fieldDuringRun;
  // Readies an answer that Browse would take. If the click on 127 got through, field 124 would
  // read "other.txt".
  commdlg::SetNextOpenFileName("other.txt");
  const int result = RunSigned([&](HWND view) {
    harness::Type(view, 124, "note.txt");
    harness::Type(view, 128, "bob");
    // Must be queued before Ok is clicked, since that click returns only after the job has ended.
    // The timer fires from the event loop that keeps turning while the job runs.
    QTimer::singleShot(0, [&, view] {
      running = win::IsJobRunning();
      harness::Click(view, 127);
      harness::Click(view, IDOK);
      harness::Click(view, IDCANCEL);
      fieldDuringRun = harness::TextOf(view, 124);
    });
    harness::Click(view, IDOK);
  });
  // Without this the test could pass with the clicks landing outside the job, where they would
  // prove nothing about refusal.
  EXPECT_TRUE(running);
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(fieldDuringRun, "note.txt");
  EXPECT_EQ(PgpRuns(), (std::vector<Words>{{"-es", "note.txt", "bob"}}));
  OPENFILENAME unused;  // the chooser's answer was not taken by the refused Browse
  EXPECT_TRUE(GetOpenFileName(unused));
  EXPECT_EQ(unused.fileTitle, "other.txt");
}

TEST_F(FileOpsDialogs, SetupRecordsTheCurrentDialog) {
  HWND shown = nullptr;
  RunSigned([&](HWND view) {
    shown = view;
    EXPECT_EQ(hThisBox, view);
    harness::Click(view, IDCANCEL);
  });
  // Makes sure the callback ran at all; otherwise the comparison inside it would be skipped
  // unnoticed.
  EXPECT_NE(shown, nullptr);
}

// ---- Browse -----------------------------------------------------------------------

TEST_F(FileOpsDialogs, BrowseFillsTheFieldAndCancelEmptiesIt) {
  // The blanks in the folder and file names also check that a chosen path reaches pgp as one
  // argument.
  const fs::path docs = root_ / "my docs";
  fs::create_directories(docs);
  std::ofstream(docs / "note one.txt") << "secret";
  WriteListing(kListing);
  std::string chosen, afterCancel, directoryAfterBrowse;
  std::vector<std::string> rowsAfterBrowse;
  const int result = RunSigned([&](HWND view) {
    // An empty name stands for a cancelled chooser, which empties the field even though
    // "typed.txt" was in it.
    commdlg::SetNextOpenFileName("");
    harness::Type(view, 124, "typed.txt");
    harness::Click(view, 127);
    afterCancel = harness::TextOf(view, 124);

    commdlg::SetNextOpenFileName((docs / "note one.txt").string());
    harness::Click(view, 127);
    chosen = harness::TextOf(view, 124);
    // Choosing a file moves the current directory to that file's folder, so the picker opened next
    // has to find the listing from somewhere else.
    directoryAfterBrowse = dos::getcurdir();
    ListNames(view, [&](HWND picker) {
      rowsAfterBrowse = harness::RowsOf(picker, 101);
      // No row is chosen first, so Ok takes the row the picker selects by itself, Alice's, and pgp
      // gets 0x1A2B3C4D.
      harness::Click(picker, IDOK);
    });
    harness::Click(view, IDOK);
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(afterCancel, "");
  EXPECT_EQ(chosen, (docs / "note one.txt").string());
  EXPECT_EQ(directoryAfterBrowse, docs.string());
  EXPECT_EQ(rowsAfterBrowse.size(), 6u);  // the listing is found after the chooser moved

  const commdlg::OpenFileRequest request = commdlg::LastOpenFileRequest();
  EXPECT_EQ(request.title, "Get File Name To Encrypt");
  EXPECT_EQ(request.nameFilters,
            (std::vector<std::string>{"Text Files *.txt (*.txt)", "Write Files *.wri (*.wri)",
                                      "All Files *.* (*)"}));
  EXPECT_EQ(request.selectedNameFilter, "Text Files *.txt (*.txt)");
  EXPECT_EQ(PgpRuns(), (std::vector<Words>{{"-es", chosen, "0x1A2B3C4D"}}));
}

}  // namespace
}  // namespace fileopstest
