// Unsigned and conventional encryption, sign-only and decryption (dialogs
// 500 to 800): what Ok composes, each dialog's form, Cancel, refused input
// files and names, Browse, and where a decryption runs.
#include "dialogs_fixture.h"

namespace fileopstest {
namespace {

// ---- Unsigned and conventional encryption, sign-only, decryption -----------------

// Ok of each dialog: the switch string, the runner parameters and the
// arguments, as the batch holds them and as pgp receives them.
struct OkCase {
  // Becomes the last part of the test's name through the generator below, so it has to be unique
  // in the suite and made of letters, digits or underscores, as googletest demands.
  const char* name;
  int dialog;
  // Rows fill this with designated initializers, which must follow the declaration order of
  // Options; a field left out keeps its default.
  Options options;
  std::string pgpLine;  // what follows "PGP.EXE" for file note.txt and recipient bob (dialog 500)
};

// googletest picks this up by its signature for failure messages; without it a failing row would
// be shown as raw bytes.
void PrintTo(const OkCase& c, std::ostream* out) { *out << c.name; }

class OkComposes : public FileOpsDialogs, public testing::WithParamInterface<OkCase> {};

// Compares the batch as text, so the trailing blank before an empty argument counts. The words pgp
// received are compared after splitting, where that blank leaves nothing: " -c note.txt " must
// arrive as "-c" and "note.txt".
TEST_P(OkComposes, TheBatchAndThePgpRun) {
  const OkCase& c = GetParam();
  Apply(c.options);
  // Plants a leftover in the global. Rows whose line ends in a bare blank would fail if the dialog
  // used TheText1 without setting it anew.
  TheText1 = "left -u by an earlier dialog";
  RunDialogOk(c.dialog, "note.txt", c.dialog == 500 ? "bob" : "");

  // Decryption runs in the current directory, everything else in PGP's.
  const fs::path jobDir = c.dialog == 800 ? home_ : pgpDir_;
  EXPECT_EQ(BatchIn(jobDir), ExpectedBatch(c.pgpLine));
  EXPECT_EQ(PgpRuns(), std::vector<Words>{SplitWords(c.pgpLine)});
  // One element in the list also means that pgp was started exactly once.
  EXPECT_EQ(PgpRunDirectories(), std::vector<std::string>{jobDir.string()});
  const bool lockedOut = c.options.lockout == 1;
  // Lockout resets the globals themselves, not just the switches: with armorVersion 3, versionByte
  // 2 and lockout 1 both must read 0 afterwards. Without lockout they keep their values even when
  // no switch is passed, as armorVersion 2 does in UnsignedArmorOffDropsArmorVersion.
  EXPECT_EQ(armor_version, lockedOut ? 0 : c.options.armorVersion);
  EXPECT_EQ(version_byte, lockedOut ? 0 : c.options.versionByte);
  // Dialog 800 raises Decrypt for the length of its job, so this also checks that it is put back.
  EXPECT_EQ(Decrypt, 0);
  // A job that runs in PGP's directory must not leave the program there.
  EXPECT_EQ(dos::getcurdir(), home_.string());
}

// The letters come from wipe (w), textMode (t), armor (a), eyesOnly (m) and detachSig (b), but
// their order differs by dialog: wtamb after -e, wbat after -s. Option values are translated on
// the way: armorVersion 1 becomes 2.3a and 4 becomes 2.7, versionByte 1 becomes 2 and 2 becomes 3.
// Dialogs 500 and 600 pass the armor version only together with armor, while 700 passes it
// without. Dialog 700 adds +clearsig=on when textMode and armor are both on. An on/off option set
// to 2 counts as off.
INSTANTIATE_TEST_SUITE_P(
    Options, OkComposes,
    testing::Values(
        OkCase{"UnsignedAllLettersOff", 500, {}, " -e note.txt bob"},
        OkCase{"UnsignedAllLettersInTheirOrder",
               500,
               {.wipe = 1, .textMode = 1, .armor = 1, .eyesOnly = 1, .detachSig = 1},
               " -ewtamb note.txt bob"},
        OkCase{"UnsignedDecryptionLettersDoNothing",
               500,
               {.keepFile = 1, .sigIntact = 1},
               " -e note.txt bob"},
        OkCase{"UnsignedArmorOffDropsArmorVersion", 500, {.armorVersion = 2}, " -e note.txt bob"},
        OkCase{"UnsignedRunnerParametersInOrder",
               500,
               {.armor = 1,
                .keepBinary = 1,
                .verbose = 1,
                .showpass = 1,
                .armorVersion = 4,
                .versionByte = 1},
               " -ea +keepbinary=on +verbose=2 +showpass=on +armor_version=2.7 +version_byte=2 "
               "note.txt bob"},
        OkCase{"UnsignedLockoutClearsTheEuropeanOptions",
               500,
               {.armor = 1, .armorVersion = 3, .versionByte = 2, .lockout = 1},
               " -ea note.txt bob"},
        OkCase{"UnsignedOnlyOneMeansOn",
               500,
               {.wipe = 2, .armor = 2, .keepBinary = 2, .armorVersion = 3},
               " -e note.txt bob"},
        // The user-ID argument is empty whatever an earlier dialog left.
        OkCase{"ConventionalAllLettersOff", 600, {}, " -c note.txt "},
        OkCase{"ConventionalAllLettersButNoDetachedSignature",
               600,
               {.wipe = 1, .textMode = 1, .armor = 1, .eyesOnly = 1, .detachSig = 1},
               " -cwtam note.txt "},
        OkCase{"ConventionalWipeAndArmor", 600, {.wipe = 1, .armor = 1}, " -cwa note.txt "},
        OkCase{"ConventionalArmorOffDropsArmorVersion", 600, {.armorVersion = 2}, " -c note.txt "},
        OkCase{"ConventionalRunnerParametersInOrder",
               600,
               {.armor = 1,
                .keepBinary = 1,
                .verbose = 1,
                .showpass = 1,
                .armorVersion = 1,
                .versionByte = 2},
               " -ca +keepbinary=on +verbose=2 +showpass=on +armor_version=2.3a +version_byte=3 "
               "note.txt "},
        OkCase{"ConventionalLockoutClearsTheEuropeanOptions",
               600,
               {.armor = 1, .armorVersion = 3, .versionByte = 2, .lockout = 1},
               " -ca note.txt "},
        // Without an own user ID the user-ID argument is empty, whatever
        // an earlier dialog left.
        OkCase{"SignOnlyAllLettersOff", 700, {}, " -s note.txt "},
        OkCase{"SignOnlyAllLettersInTheirOrderButNoEyesOnly",
               700,
               {.wipe = 1, .textMode = 1, .armor = 1, .eyesOnly = 1, .detachSig = 1},
               " -swbat +clearsig=on note.txt "},
        OkCase{"SignOnlyArmorAndTextModeClearSign",
               700,
               {.textMode = 1, .armor = 1},
               " -sat +clearsig=on note.txt "},
        OkCase{"SignOnlyWithoutTextModeNoClearSignature",
               700,
               {.wipe = 1, .armor = 1, .detachSig = 1},
               " -swba note.txt "},
        OkCase{"SignOnlyKeepBinaryNotPassedArmorVersionAlways",
               700,
               {.keepBinary = 1, .verbose = 1, .showpass = 1, .armorVersion = 4, .versionByte = 1},
               " -s +verbose=2 +showpass=on +armor_version=2.7 +version_byte=2 note.txt "},
        OkCase{"SignOnlyLockoutClearsTheEuropeanOptions",
               700,
               {.armorVersion = 4, .versionByte = 1, .lockout = 1},
               " -s note.txt "},
        // Without an output name the user-ID argument is empty, whatever
        // an earlier dialog left.
        OkCase{"DecryptNoneOfItsLettersIsTheBlankAlone", 800, {}, " note.txt "},
        OkCase{"DecryptAllFourInTheirOrder",
               800,
               {.eyesOnly = 1, .detachSig = 1, .keepFile = 1, .sigIntact = 1},
               " -pmbd note.txt "},
        OkCase{"DecryptTwoLetters", 800, {.keepFile = 1, .sigIntact = 1}, " -pd note.txt "},
        OkCase{"DecryptEncryptionLettersDoNothing",
               800,
               {.wipe = 1, .textMode = 1, .armor = 1},
               " note.txt "},
        OkCase{"DecryptRunnerParametersWithoutArmorVersionOrVersionByte",
               800,
               {.armor = 1,
                .keepBinary = 1,
                .verbose = 1,
                .showpass = 1,
                .armorVersion = 3,
                .versionByte = 2},
               " +keepbinary=on +verbose=2 +showpass=on note.txt "},
        OkCase{"DecryptLockoutClearsTheEuropeanOptions",
               800,
               {.armorVersion = 3, .versionByte = 2, .lockout = 1},
               " note.txt "},
        // No dash without a letter after it: a lone "-" would be a file name.
        OkCase{"DecryptOnlyOneMeansOn", 800, {.keepFile = 2, .sigIntact = 2}, " note.txt "}),
    [](const testing::TestParamInfo<OkCase>& row) { return std::string(row.param.name); });

// The user-ID argument of each dialog, from field 128.
struct ArgumentCase {
  const char* name;
  int dialog;
  std::string typed;    // into field 128
  std::string pgpLine;  // what follows "PGP.EXE" for file note.txt
  // Spelled out word by word because quotes and doubled percent signs exist only in the batch:
  // \"Ann Smith\" there must reach pgp as the one word Ann Smith.
  Words pgpArguments;
};

void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.name; }

class ArgumentFromTheField : public FileOpsDialogs,
                             public testing::WithParamInterface<ArgumentCase> {};

// Follows one typed text on both halves of its way: how it is written into the batch, and what is
// left of it once the batch has been read and pgp started.
TEST_P(ArgumentFromTheField, ReachesTheBatchAndPgp) {
  const ArgumentCase& c = GetParam();
  // For the rows with an empty or too short text this must not show up in the batch.
  TheText1 = "left -u by an earlier dialog";
  RunDialogOk(c.dialog, "note.txt", c.typed);
  EXPECT_EQ(BatchIn(c.dialog == 800 ? home_ : pgpDir_), ExpectedBatch(c.pgpLine));
  EXPECT_EQ(PgpRuns(), std::vector<Words>{c.pgpArguments});
  // The sign-only dialog leaves the typed text in TheText2 as it was, even when it is too short to
  // be passed ("al") or carries its own quotes.
  if (c.dialog == 700) {
    EXPECT_EQ(TheText2, c.typed);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ArgumentFromTheField,
    testing::Values(
        ArgumentCase{"UnsignedTwoRecipientsAsTyped",
                     500,
                     "0x1A2B3C4D bob",
                     " -e note.txt 0x1A2B3C4D bob",
                     {"-e", "note.txt", "0x1A2B3C4D", "bob"}},
        ArgumentCase{"UnsignedGroupedRecipient",
                     500,
                     "\"Ann Smith\" bob",
                     " -e note.txt \"Ann Smith\" bob",
                     {"-e", "note.txt", "Ann Smith", "bob"}},
        ArgumentCase{"UnsignedNoRecipient", 500, "", " -e note.txt ", {"-e", "note.txt"}},
        ArgumentCase{"SignOnlyNoOwnUserId", 700, "", " -s note.txt ", {"-s", "note.txt"}},
        ArgumentCase{
            "SignOnlyOwnUserIdOfTwoIsIgnored", 700, "al", " -s note.txt ", {"-s", "note.txt"}},
        ArgumentCase{"SignOnlyOwnUserIdOfTwoLettersInThreeBytesIsIgnored",
                     700,
                     "J\u00f6",
                     " -s note.txt ",
                     {"-s", "note.txt"}},
        ArgumentCase{"SignOnlyOwnUserIdOfThreeSigns",
                     700,
                     "ali",
                     " -s note.txt  -u ali",
                     {"-s", "note.txt", "-u", "ali"}},
        ArgumentCase{"SignOnlyOwnUserIdWithABlankIsOneArgument",
                     700,
                     "Ann Smith",
                     " -s note.txt  -u \"Ann Smith\"",
                     {"-s", "note.txt", "-u", "Ann Smith"}},
        ArgumentCase{"SignOnlyOwnUserIdGroupedByTheUser",
                     700,
                     "\"Ann Smith\"",
                     " -s note.txt  -u \"Ann Smith\"",
                     {"-s", "note.txt", "-u", "Ann Smith"}},
        ArgumentCase{"DecryptNoOutputName", 800, "", " note.txt ", {"note.txt"}},
        ArgumentCase{"DecryptOutputNameOfTwoIsIgnored", 800, "ab", " note.txt ", {"note.txt"}},
        ArgumentCase{"DecryptOutputNameOfTwoLettersInThreeBytesIsIgnored",
                     800,
                     "\u00f61",
                     " note.txt ",
                     {"note.txt"}},
        ArgumentCase{
            "DecryptOutputNameOfThree", 800, "abc", " note.txt -o abc", {"note.txt", "-o", "abc"}},
        ArgumentCase{"DecryptOutputNameWithBlanksIsOneArgument",
                     800,
                     "klar text \u00fc.txt",
                     " note.txt -o \"klar text \u00fc.txt\"",
                     {"note.txt", "-o", "klar text \u00fc.txt"}},
        ArgumentCase{"DecryptOutputNameWithBatchCharacters",
                     800,
                     "50%&more|x.txt",
                     " note.txt -o \"50%%&more|x.txt\"",
                     {"note.txt", "-o", "50%&more|x.txt"}},
        // Longer than the 36 characters the old buffers held.
        ArgumentCase{"DecryptLongOutputNameIsKeptWhole",
                     800,
                     std::string(300, 'o') + ".txt",
                     " note.txt -o " + std::string(300, 'o') + ".txt",
                     {"note.txt", "-o", std::string(300, 'o') + ".txt"}}),
    [](const testing::TestParamInfo<ArgumentCase>& row) { return std::string(row.param.name); });

// What each dialog shows when it opens: its caption, blanks included, the
// texts of its labels and buttons, and empty fields.
struct FormCase {
  int dialog;
  // Compared to the last character: the caption of dialog 600 ends in a blank.
  std::string caption;
  // Holds the expected texts and also decides which controls the test reads, so a control missing
  // here is not checked.
  std::map<int, std::string> texts;  // by control ID
  // Such a label cannot be asked for by number, so the test looks for its text among all labels of
  // the window.
  std::string labelWithoutId;        // "" when there is none
};

void PrintTo(const FormCase& c, std::ostream* out) { *out << c.dialog; }

class FormOf : public FileOpsDialogs, public testing::WithParamInterface<FormCase> {};

// The controls can be read only while the dialog is open, so the step copies everything into
// locals, and the comparisons follow once RunDialog has returned.
TEST_P(FormOf, CaptionLabelsAndEmptyFields) {
  const FormCase& c = GetParam();
  std::string caption;
  std::map<int, std::string> texts;
  std::vector<std::string> labels, fields;
  RunDialog(c.dialog, [&](HWND view) {
    // The handle is the Qt widget itself under another type, which gives access to the caption and
    // to labels without an ID.
    auto* window = reinterpret_cast<QWidget*>(view);
    caption = window->windowTitle().toStdString();
    for (const auto& [id, text] : c.texts) texts[id] = harness::TextOf(view, id);
    for (const QLabel* label : window->findChildren<QLabel*>())
      labels.push_back(label->text().toStdString());
    // Dialog 600 has no second field. Asking for the control first keeps a missing field out of
    // the list instead of recording it as an empty text.
    for (int id : {kFileField, kSecondField})
      if (FindControl(view, id)) fields.push_back(harness::TextOf(view, id));
    // Closes the dialog; RunDialog would not return while it stays open.
    harness::Click(view, IDCANCEL);
  });
  EXPECT_EQ(caption, c.caption);
  EXPECT_EQ(texts, c.texts);
  if (!c.labelWithoutId.empty()) {
    EXPECT_NE(std::find(labels.begin(), labels.end(), c.labelWithoutId), labels.end());
  }
  // Checks the number of fields and their emptiness in one go: one empty text for dialog 600, two
  // for the others.
  EXPECT_EQ(fields, std::vector<std::string>(c.dialog == 600 ? 1 : 2, ""));
}

// IDs 1 and 2 are IDOK and IDCANCEL, so the row of dialog 800 states that its Ok button reads
// "Decrypt".
INSTANTIATE_TEST_SUITE_P(FileOps, FormOf,
                         testing::Values(FormCase{500,
                                                  "Tavrin(tm) 3.1 - Unsigned Encryption",
                                                  {{123, "       Enter Filename to Encrypt"},
                                                   {127, "Browse..."},
                                                   {125, "       Enter Receive User ID(s)"},
                                                   {126, "ListNames"}},
                                                  ""},
                                         FormCase{600,
                                                  "Tavrin(tm) 3.1 - Encrypt Using IDEA (tm) ",
                                                  {{127, "Browse..."}},
                                                  "Enter Filename to Encrypt"},
                                         FormCase{
                                             700,
                                             "Tavrin(tm) 3.1 - Sign Plaintext File",
                                             {{127, "Browse..."}, {129, "Optional your_userid"}},
                                             "Enter Filename to Sign"},
                                         FormCase{800,
                                                  "Tavrin(tm) 3.1 - File Decryption",
                                                  {{127, "Browse..."},
                                                   {129, "Opt. Output Filename:"},
                                                   {1, "Decrypt"},
                                                   {2, "Cancel"}},
                                                  "Enter Filename to Decrypt"}),
                         [](const testing::TestParamInfo<FormCase>& row) {
                           return "Dialog" + std::to_string(row.param.dialog);
                         });

// What every new dialog does alike, one row a dialog.
class EachDialog : public FileOpsDialogs, public testing::WithParamInterface<int> {};

// Shared by the suites whose parameter is the bare dialog number; 500 gives the test the suffix
// Dialog500.
std::string DialogName(const testing::TestParamInfo<int>& row) {
  return "Dialog" + std::to_string(row.param);
}

// Set up, the dialog is the one the runner serves; a command that is no
// click does nothing; Cancel closes it and runs nothing.
TEST_P(EachDialog, CancelRunsNothing) {
  const int resource = GetParam();
  HWND current = nullptr;
  // Stays 0 if the step never ran, which no dialog number matches.
  int openAfterOtherNotifications = 0;
  // The step has to be queued before ExecDialog, because that call blocks until the dialog is
  // closed and nothing after it could press a button.
  harness::WhenShown(resource, [&](HWND view) {
    // Taken while the dialog is open; the check after the run then tells whether it had registered
    // itself as the current box.
    current = hThisBox;
    harness::Type(view, kFileField, "note.txt");
    PVDialog* dialog = PVDialogOf(VWGETVIEW(view));
    // Serves as bait: a Browse that wrongly opened the chooser would use up this answer and put
    // other.txt into the field.
    commdlg::SetNextOpenFileName("other.txt");
    // The commands go straight to the dialog with a notification code other than a click, which a
    // press of the button could not produce.
    for (int id : {int{IDOK}, int{IDCANCEL}, kBrowse}) dialog->Command(id, BN_DOUBLECLICKED);
    // Still the dialog's own number if neither Ok nor Cancel reacted to the double-click.
    openAfterOtherNotifications = harness::ActiveResource();
    EXPECT_EQ(harness::TextOf(view, kFileField), "note.txt");
    harness::Click(view, IDCANCEL);
  });
  EXPECT_EQ(GetModule()->ExecDialog(MakeFileOpDialog(resource)), IDCANCEL);
  // Shows that the step really ran; otherwise the checks below would prove nothing.
  EXPECT_TRUE(harness::AllStepsRan());
  EXPECT_NE(current, nullptr);
  EXPECT_EQ(openAfterOtherNotifications, resource);
  // Both folders are looked at because decryption would write its batch in the home directory and
  // the other dialogs in PGP's.
  EXPECT_FALSE(fs::exists(pgpDir_ / kBatchFile));
  EXPECT_FALSE(fs::exists(home_ / kBatchFile));
  EXPECT_TRUE(PgpRuns().empty());
  // Not even the argument string may have been put together.
  EXPECT_EQ(TheArgs, "");
  EXPECT_EQ(Decrypt, 0);
  OPENFILENAME unused;  // the chooser's answer was not taken by the double-click
  EXPECT_TRUE(GetOpenFileName(unused));
}

// While the job runs the dialog stays live, but Ok, Cancel and Browse are
// refused, and so is every other dialog's command.
TEST_P(EachDialog, CommandsDuringTheRunAreRefused) {
  const int resource = GetParam();
  // Set from inside the job. If the timer fired too early or too late this stays false, and the
  // refusals below would say nothing about a running job.
  bool running = false;
  std::string fieldDuringRun;
  int activeDuringRun = 0;
  // As in the Cancel test, an answer lies ready that a Browse let through would take.
  commdlg::SetNextOpenFileName("other.txt");
  const int result = RunDialog(resource, [&](HWND view) {
    harness::Type(view, kFileField, "note.txt");
    // Has to be scheduled before Ok is clicked, since that click returns only when the job is
    // over. The timer then fires in the event loop that keeps the dialog live during the job. The
    // locals captured by reference outlive it because RunDialog has not returned yet.
    QTimer::singleShot(0, [&, view] {
      running = win::IsJobRunning();
      harness::Click(view, kBrowse);
      harness::Click(view, IDOK);
      harness::Click(view, IDCANCEL);
      // Would read other.txt if Browse had gone through.
      fieldDuringRun = harness::TextOf(view, kFileField);
      // Would no longer be this dialog if the Cancel click had closed it.
      activeDuringRun = harness::ActiveResource();
    });
    harness::Click(view, IDOK);
  });
  EXPECT_TRUE(running);
  // The result belongs to the first Ok; a Cancel that was merely delayed would show up here as
  // IDCANCEL.
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(fieldDuringRun, "note.txt");
  EXPECT_EQ(activeDuringRun, resource);
  // The second Ok, clicked during the job, must not have started another.
  EXPECT_EQ(PgpRuns().size(), 1u);
  OPENFILENAME unused;  // the chooser's answer was not taken by the refused Browse
  EXPECT_TRUE(GetOpenFileName(unused));
  EXPECT_EQ(unused.fileTitle, "other.txt");
}

INSTANTIATE_TEST_SUITE_P(FileOps, EachDialog, testing::Values(500, 600, 700, 800), DialogName);

// Ok with a file field that names no file a job can read says what is
// wrong in a message over the dialog, runs nothing, and keeps the dialog
// open with what was typed. A relative name is looked for where the job
// would run.
class InputFileOf : public FileOpsDialogs, public testing::WithParamInterface<int> {};

// Goes through the ways a file field can be wrong, each in a newly opened dialog, and checks the
// message, the kept input and the absence of any trace of a job.
TEST_P(InputFileOf, ThatNamesNoFileIsRefusedBeforeAnythingRuns) {
  const int resource = GetParam();
  const fs::path folder = root_ / "a f\u00f6lder";
  fs::create_directories(folder);
  // The message for a relative name ends with this folder, while the one for a full path names no
  // folder. Of the dialogs listed below only decryption looks in the home directory.
  const std::string jobDir = (resource == 800 ? home_ : pgpDir_).string();
  // The name labels the case in failure output and also picks out the folder case, which dialog
  // 800 skips.
  const struct {
    const char* name;
    std::string typed, said;
  } cases[] = {
      {"empty", "", "No file is named. Type the name of the file, or choose it with Browse."},
      {"missing", "n\u00f6 such file.txt",
       "The file \"n\u00f6 such file.txt\" does not exist in " + jobDir + "."},
      {"missing_in_a_full_path", (folder / "gone.txt").string(),
       "The file \"" + (folder / "gone.txt").string() + "\" does not exist."},
      {"folder", folder.string(),
       "\"" + folder.string() +
           "\" is a folder, not a file. Type or choose the name of a file in it."},
  };
  for (const auto& c : cases) {
    // Decrypt given a folder restores what Dir. Encrypt made there.
    if (resource == 800 && std::string(c.name) == "folder") continue;
    SCOPED_TRACE(c.name);
    // The list grows over the whole test, so it has to be emptied for the count below to mean this
    // case alone.
    messages_.clear();
    int openAfterOk = 0;
    std::string caption, typedAfterOk, secondAfterOk;
    HWND dialog = nullptr;
    EXPECT_EQ(RunDialog(resource,
                        [&](HWND view) {
                          dialog = view;
                          caption = reinterpret_cast<QWidget*>(view)->windowTitle().toStdString();
                          harness::Type(view, kFileField, c.typed);
                          // Dialog 600 has no second field, and Type fails the test when the
                          // control is missing.
                          if (resource != 600) harness::Type(view, kSecondField, "b\u00f6b");
                          // The message is answered by a hook instead of a box on the screen, so
                          // this click returns at once and the next lines see the dialog as it was
                          // left.
                          harness::Click(view, IDOK);
                          openAfterOk = harness::ActiveResource();
                          typedAfterOk = harness::TextOf(view, kFileField);
                          if (resource != 600) secondAfterOk = harness::TextOf(view, kSecondField);
                          // Ends the dialog that the refusal kept open; the expected result
                          // IDCANCEL confirms that Ok did not close it.
                          harness::Click(view, IDCANCEL);
                        }),
              IDCANCEL);
    EXPECT_EQ(openAfterOk, resource);
    EXPECT_EQ(typedAfterOk, c.typed);
    EXPECT_EQ(secondAfterOk, resource != 600 ? "b\u00f6b" : "");
    // Has to stop the test on failure, because the lines below index the first message.
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, c.said);
    EXPECT_EQ(messages_[0].caption, caption);
    // The dialog is closed by now; the handle is compared as a value and not used to reach the
    // window.
    EXPECT_EQ(messages_[0].owner, dialog);
    EXPECT_TRUE(PgpRuns().empty());
    EXPECT_FALSE(fs::exists(pgpDir_ / kBatchFile));
    EXPECT_FALSE(fs::exists(home_ / kBatchFile));
    EXPECT_EQ(Decrypt, 0);
  }
}

// Dialog 400 joins the four others here, so the check of the input file is held to the same
// wording in all five.
INSTANTIATE_TEST_SUITE_P(FileOps, InputFileOf, testing::Values(400, 500, 600, 700, 800),
                         DialogName);

// Browse: each dialog's chooser title and filters; the chosen file fills
// the field, a cancelled chooser empties it.
struct BrowseCase {
  int dialog;
  std::string title;
  // In the order the chooser offers them; the first one is expected to be preselected.
  std::vector<std::string> filters;
};

void PrintTo(const BrowseCase& c, std::ostream* out) { *out << c.dialog; }

class BrowseOf : public FileOpsDialogs, public testing::WithParamInterface<BrowseCase> {};

// Shared by dialogs 500, 600 and 700. It must stand above the rows that copy it, since objects at
// namespace scope are initialized from top to bottom within a file.
const std::vector<std::string> kPlainFilters{"Text Files *.txt (*.txt)",
                                             "Write Files *.wri (*.wri)", "All Files *.* (*)"};

TEST_P(BrowseOf, FillsTheFileFieldAndCancelEmptiesIt) {
  const BrowseCase& c = GetParam();
  // Blanks and a letter beyond ASCII in both folder and file name show that the path reaches the
  // field unquoted and unchanged.
  const fs::path docs = root_ / "d\u00f6cs with blanks";
  fs::create_directories(docs);
  const fs::path file = docs / "n\u00f6te one.txt";
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // dialog opens.
  std::ofstream(file) << "text";
  std::string chosen, afterCancel;
  RunDialog(c.dialog, [&](HWND view) {
    // The answer must be laid out before the click, because the chooser is asked for and answered
    // within it.
    commdlg::SetNextOpenFileName(file.string());
    harness::Click(view, kBrowse);
    chosen = harness::TextOf(view, kFileField);
    commdlg::SetNextOpenFileName("");
    // The field still holds the first choice at this point, so an empty text afterwards shows that
    // it was cleared and not just never filled.
    harness::Click(view, kBrowse);
    afterCancel = harness::TextOf(view, kFileField);
    harness::Click(view, IDCANCEL);
  });
  EXPECT_EQ(chosen, file.string());
  EXPECT_EQ(afterCancel, "");
  // This is the request of the second Browse, the cancelled one; the first is not looked at.
  const commdlg::OpenFileRequest request = commdlg::LastOpenFileRequest();
  EXPECT_EQ(request.title, c.title);
  EXPECT_EQ(request.nameFilters, c.filters);
  EXPECT_EQ(request.selectedNameFilter, c.filters.front());
}

INSTANTIATE_TEST_SUITE_P(FileOps, BrowseOf,
                         testing::Values(BrowseCase{500, "Get File Name To Encrypt", kPlainFilters},
                                         BrowseCase{600, "Get File Name To Encrypt", kPlainFilters},
                                         BrowseCase{700, "Get File To Sign", kPlainFilters},
                                         BrowseCase{800,
                                                    "Get File Name To Decrypt",
                                                    {"PGP Files *.pgp (*.pgp)",
                                                     "ASCII Files *.asc (*.asc)",
                                                     "SIG Files *.sig (*.sig)"}}),
                         [](const testing::TestParamInfo<BrowseCase>& row) {
                           return "Dialog" + std::to_string(row.param.dialog);
                         });

// Decryption runs where Browse left the program: the batch is made there,
// pgp runs there, and the directory stays current afterwards. Decrypt is 1
// exactly while the job runs.
TEST_F(FileOpsDialogs, DecryptRunsInTheBrowsedDirectory) {
  const fs::path docs = root_ / "d\u00f6cs with blanks";
  fs::create_directories(docs);
  const fs::path file = docs / "n\u00f6te one.pgp";
  std::ofstream(file) << "cipher";
  // Neither 0 nor 1, so a timer that never fired cannot pass for a reading of Decrypt.
  int16_t decryptDuringRun = -1;
  RunDialog(800, [&](HWND view) {
    commdlg::SetNextOpenFileName(file.string());
    harness::Click(view, kBrowse);
    harness::Type(view, kSecondField, "klar text.txt");
    // Scheduled ahead of the click for the same reason as in the test of refused commands: Ok
    // blocks until the job has ended.
    QTimer::singleShot(0, [&] { decryptDuringRun = Decrypt; });
    harness::Click(view, IDOK);
  });
  EXPECT_EQ(decryptDuringRun, 1);
  EXPECT_EQ(Decrypt, 0);
  // The extra parentheses keep the commas inside the braces from being taken as separators of
  // macro arguments.
  EXPECT_EQ(PgpRuns(), (std::vector<Words>{{file.string(), "-o", "klar text.txt"}}));
  EXPECT_EQ(PgpRunDirectories(), std::vector<std::string>{docs.string()});
  // The input path is quoted in the batch because its folder has blanks in its name; the run above
  // received the same path without quotes.
  EXPECT_EQ(BatchIn(docs), ExpectedBatch(" \"" + file.string() + "\" -o \"klar text.txt\""));
  EXPECT_FALSE(fs::exists(pgpDir_ / kBatchFile));
  EXPECT_FALSE(fs::exists(home_ / kBatchFile));
  // No semaphore file may be left in the folder once the job is over.
  EXPECT_FALSE(fs::exists(docs / kSemaphoreFile));
  EXPECT_EQ(dos::getcurdir(), docs.string());
}

// A browsed file whose name is no UTF-8 (Latin-1 bytes from an old file
// system) reaches the field, the batch and pgp as the bytes it is; a
// decryption runs in its folder.
TEST_F(FileOpsDialogs, BrowsedNameThatIsNoUtf8ReachesPgpAsItsBytes) {
  // The literal is split because a hex escape takes in every hex digit that follows: written in
  // one piece, \xf6cs would be read as \xf6c and an s. In the file names below a t or a dot
  // follows, which ends the escape by itself.
  const fs::path docs = root_ /
                        "d\xf6"
                        "cs \xe9";
  fs::create_directories(docs);
  // The two dialogs cover both working directories: 500 runs pgp in PGP's directory with the full
  // path as argument, 800 in the folder of the browsed file.
  for (const int dialog : {500, 800}) {
    SCOPED_TRACE(dialog);
    // The probe's log is removed so that PgpRuns reports this dialog's run alone; on the first
    // pass there may be no file, which fs::remove accepts.
    fs::remove(probeLog_);
    const fs::path file = docs / (dialog == 800 ? "n\xf6te \xe9.pgp" : "n\xf6te \xe9.txt");
    std::ofstream(file) << "text";
    std::string field;
    RunDialog(dialog, [&](HWND view) {
      commdlg::SetNextOpenFileName(file.string());
      harness::Click(view, kBrowse);
      field = harness::TextOf(view, kFileField);
      if (dialog == 500) harness::Type(view, kSecondField, "bob");
      harness::Click(view, IDOK);
      // After a refusal the dialog would stay open and RunDialog would never return. Closing it
      // lets the checks below fail with the message text instead of the test hanging.
      if (harness::ActiveResource() == dialog) harness::Click(view, IDCANCEL);  // refused
    });
    EXPECT_EQ(field, file.string());
    // The streamed part is evaluated only when the check fails, that is when there is a first
    // message to read.
    EXPECT_TRUE(messages_.empty()) << messages_.front().text;
    const Words run = dialog == 800 ? Words{file.string()} : Words{"-e", file.string(), "bob"};
    EXPECT_EQ(PgpRuns(), std::vector<Words>{run});
    EXPECT_EQ(PgpRunDirectories(),
              std::vector<std::string>{(dialog == 800 ? docs : pgpDir_).string()});
  }
  // The decryption left the program inside docs, so it steps out before the folder is deleted.
  dos::chdir(home_.string());
  fs::remove_all(docs);  // by its bytes: the scratch folder's own clean-up cannot name it
}

// A double quote cannot reach pgp inside the output name as typed: the
// name is refused, nothing runs, and the dialog stays open to change it.
TEST_F(FileOpsDialogs, DecryptOutputNameWithADoubleQuoteIsRefused) {
  // Read inside the step, right after Ok, since the dialog has been closed by the time the checks
  // run.
  int openAfterOk = 0;
  std::string fieldAfterOk;
  RunDialog(800, [&](HWND view) {
    harness::Type(view, kFileField, "note.txt");
    harness::Type(view, kSecondField, "say \"hi\".txt");
    harness::Click(view, IDOK);
    openAfterOk = harness::ActiveResource();
    fieldAfterOk = harness::TextOf(view, kSecondField);
    harness::Click(view, IDCANCEL);
  });
  EXPECT_EQ(openAfterOk, 800);
  EXPECT_EQ(fieldAfterOk, "say \"hi\".txt");
  // Exactly one message, and the test stops here otherwise because the next lines read it.
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].text,
            "The output file name cannot hold a double quote (\"). Please choose another name.");
  EXPECT_EQ(messages_[0].caption, "Tavrin(tm) 3.1 - File Decryption");
  EXPECT_TRUE(PgpRuns().empty());
  // The home directory is where this decryption would have run, as no Browse changed the
  // directory.
  EXPECT_FALSE(fs::exists(home_ / kBatchFile));
  EXPECT_EQ(Decrypt, 0);
  EXPECT_EQ(TheArgs, "");
}

// A name is read whole, never cut (not even inside a letter): one beyond
// the platform's path limit is refused with the runner's message and
// nothing runs.
TEST_F(FileOpsDialogs, NameBeyondThePathLimitIsRefusedNotCut) {
  std::string longName;
  // Chosen so that bytes and letters fall on different sides of the limit: 4200 bytes exceed 4095,
  // 2100 letters do not. The refusal therefore shows that bytes are counted.
  for (int i = 0; i < 2100; ++i) longName += "\u00e9";  // 4200 bytes, 2100 letters
  struct Case {
    int dialog, field;
    const char* argument;  // as the runner's message names it
  };
  // Dialog 400 gets the long name in its file field, the others in the second field; 600 has no
  // such field and is left out.
  for (const Case& c :
       {Case{400, kFileField, "the file argument"}, Case{500, kSecondField, "the user-ID argument"},
        Case{700, kSecondField, "the user-ID argument"},
        Case{800, kSecondField, "the user-ID argument"}}) {
    SCOPED_TRACE(c.dialog);
    messages_.clear();
    // Unlike a refused input file, this refusal comes from the runner after the dialog has
    // accepted Ok, so the dialog closes with IDOK although no job was started.
    EXPECT_EQ(RunDialog(c.dialog,
                        [&](HWND view) {
                          harness::Type(view, kFileField, "note.txt");
                          // For dialog 400 this replaces the note.txt typed just before.
                          harness::Type(view, c.field, longName);
                          // Makes sure the field itself kept all 4200 bytes; a field that cut the
                          // text would hide what the runner does with it.
                          EXPECT_EQ(harness::TextOf(view, c.field), longName);
                          harness::Click(view, IDOK);
                        }),
              IDOK);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, "The PGP job was not started: " + std::string(c.argument) +
                                     " is longer than 4095 characters.");
    EXPECT_TRUE(PgpRuns().empty());
    EXPECT_FALSE(fs::exists(pgpDir_ / kBatchFile));
    EXPECT_FALSE(fs::exists(home_ / kBatchFile));
    // Holds for dialog 800 too: a job that was refused must not leave Decrypt raised.
    EXPECT_EQ(Decrypt, 0);
  }
}

}  // namespace
}  // namespace fileopstest
