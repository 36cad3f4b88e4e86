// The key management panel and its nine dialogs, offscreen: each command's
// batch line and what pgp receives, the refresh bookkeeping of the panel,
// the Add dialog's chooser, the Extract dialog's picker, and the refusals.
#include "keys/dialg_ke.h"
#include "keys_fixture.h"
#include "platform/commdlg/commdlg.h"
#include "platform/dos/dos.h"
#include "platform/pvplus/pvplus.h"
#include "runner/myfuncs.h"
#include "settings/settings.h"

#include <QTimer>
#include <QWidget>

#include <map>

namespace keystest {
namespace {

// ---- Every command's PGP line ------------------------------------------------------

struct CommandCase {
  const char* name;
  int button;                              // on the panel
  int resource;                            // the dialog it opens, 0 for a command run at once
  std::map<int, std::string> fields = {};  // typed into the dialog, by control ID
  int16_t armor = 0;
  std::string pgpLine;  // what follows "PGP.EXE"
  Words pgpArguments;
  int16_t updateStatus;  // MyUpdateStatus afterwards
};

void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

class CommandLine : public KeysTest, public testing::WithParamInterface<CommandCase> {
 protected:
  void Run(const CommandCase& c) {
    RunPanel([&](HWND panel) {
      if (c.resource == 0) {
        harness::Click(panel, c.button);
      } else {
        InDialog(panel, c.button, c.resource, [&](HWND dialog) {
          for (const auto& [id, text] : c.fields) harness::Type(dialog, id, text);
          harness::Click(dialog, IDOK);
        });
      }
      harness::Click(panel, IDCANCEL);
    });
    WaitForListingRefresh();
  }
};

// Every other option of the state is on: none of them reaches a key command.
TEST_P(CommandLine, ReachesTheBatchAndPgp) {
  const CommandCase& c = GetParam();
  Armor = c.armor;
  Wipe = TextMode = KeepBinary = DetachSigF = EyesOnly = 1;
  armor_version = 3;
  version_byte = 2;
  Run(c);
  EXPECT_EQ(Batch(), ExpectedBatch(c.pgpLine));
  std::vector<Words> expected{c.pgpArguments};
  if (c.updateStatus == 1) expected.push_back({"-kv"});  // the panel's Cancel refreshes
  EXPECT_EQ(PgpRuns(), expected);
  EXPECT_EQ(Refreshes(), c.updateStatus);
  EXPECT_EQ(MyUpdateStatus, 0);
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(dos::getcurdir(), home_.string());
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandLine,
    testing::Values(
        CommandCase{.name = "CreateKeys",
                    .button = 127,
                    .resource = 0,
                    .pgpLine = " -kg  ",
                    .pgpArguments = {"-kg"},
                    .updateStatus = 0},
        CommandCase{.name = "CheckSignatures",
                    .button = 106,
                    .resource = 0,
                    .pgpLine = " -kc   | more",
                    .pgpArguments = {"-kc"},
                    .updateStatus = 0},
        CommandCase{.name = "AddWithBlanksInBoth",
                    .button = 126,
                    .resource = 1200,
                    .fields = {{124, "alice key.asc"}, {128, "my ring.pgp"}},
                    .pgpLine = " -ka \"alice key.asc\" \"my ring.pgp\"",
                    .pgpArguments = {"-ka", "alice key.asc", "my ring.pgp"},
                    .updateStatus = 1},
        CommandCase{.name = "AddWithoutKeyring",
                    .button = 126,
                    .resource = 1200,
                    .fields = {{124, "bob.asc"}},
                    .pgpLine = " -ka bob.asc ",
                    .pgpArguments = {"-ka", "bob.asc"},
                    .updateStatus = 1},
        CommandCase{.name = "SignWithOwnUserIdAndKeyring",
                    .button = 133,
                    .resource = 1300,
                    .fields = {{124, "Bob"}, {128, "Alice Liddell"}, {103, "ring.pgp"}},
                    .pgpLine = " -ks Bob -u \"Alice Liddell\" ring.pgp",
                    .pgpArguments = {"-ks", "Bob", "-u", "Alice Liddell", "ring.pgp"},
                    .updateStatus = 0},
        CommandCase{.name = "SignWithoutOwnUserIdHasTwoBlanksAndNoDashU",
                    .button = 133,
                    .resource = 1300,
                    .fields = {{124, "Bob"}, {103, "ring.pgp"}},
                    .pgpLine = " -ks Bob  ring.pgp",
                    .pgpArguments = {"-ks", "Bob", "ring.pgp"},
                    .updateStatus = 0},
        CommandCase{.name = "SignOwnUserIdOfTwoWithoutDashU",
                    .button = 133,
                    .resource = 1300,
                    .fields = {{124, "Bob"}, {128, "al"}},
                    .pgpLine = " -ks Bob al",
                    .pgpArguments = {"-ks", "Bob", "al"},
                    .updateStatus = 0},
        CommandCase{.name = "SignKeyringOfTwoIsDropped",
                    .button = 133,
                    .resource = 1300,
                    .fields = {{124, "Bob"}, {128, "alice"}, {103, "ri"}},
                    .pgpLine = " -ks Bob -u alice",
                    .pgpArguments = {"-ks", "Bob", "-u", "alice"},
                    .updateStatus = 0},
        CommandCase{.name = "ExtractArmoredWithKeyring",
                    .button = 130,
                    .resource = 1400,
                    .fields = {{124, "0x5E6F7A8B"}, {128, "bob key.asc"}, {103, "abc"}},
                    .armor = 1,
                    .pgpLine = " -kxa 0x5E6F7A8B \"bob key.asc\" abc",
                    .pgpArguments = {"-kxa", "0x5E6F7A8B", "bob key.asc", "abc"},
                    .updateStatus = 0},
        CommandCase{.name = "ExtractPlainKeyringOfTwoIsDropped",
                    .button = 130,
                    .resource = 1400,
                    .fields = {{124, "Bob"}, {128, "bob.pgp"}, {103, "ab"}},
                    .pgpLine = " -kx Bob bob.pgp",
                    .pgpArguments = {"-kx", "Bob", "bob.pgp"},
                    .updateStatus = 0},
        CommandCase{.name = "ViewWithBothFieldsEmpty",
                    .button = 134,
                    .resource = 1500,
                    .pgpLine = " -kv   | more",
                    .pgpArguments = {"-kv"},
                    .updateStatus = 0},
        CommandCase{.name = "ViewUserIdAndKeyring",
                    .button = 134,
                    .resource = 1500,
                    .fields = {{124, "Bob"}, {128, "ring.pgp"}},
                    .pgpLine = " -kv Bob ring.pgp | more",
                    .pgpArguments = {"-kv", "Bob", "ring.pgp"},
                    .updateStatus = 0},
        CommandCase{.name = "Fingerprint",
                    .button = 138,
                    .resource = 1600,
                    .fields = {{124, "Bob"}},
                    .pgpLine = " -kvc Bob  | more",
                    .pgpArguments = {"-kvc", "Bob"},
                    .updateStatus = 0},
        CommandCase{.name = "Edit",
                    .button = 107,
                    .resource = 1700,
                    .fields = {{124, "Alice"}, {128, "ring.pgp"}},
                    .pgpLine = " -ke Alice ring.pgp",
                    .pgpArguments = {"-ke", "Alice", "ring.pgp"},
                    .updateStatus = 0},
        CommandCase{.name = "Remove",
                    .button = 132,
                    .resource = 1800,
                    .fields = {{124, "Bob"}},
                    .pgpLine = " -kr Bob ",
                    .pgpArguments = {"-kr", "Bob"},
                    .updateStatus = 1},
        CommandCase{.name = "RemoveSignaturesUpperFieldIsTheUserId",
                    .button = 110,
                    .resource = 1900,
                    .fields = {{128, "Bob"}, {124, "ring.pgp"}},
                    .pgpLine = " -krs Bob ring.pgp",
                    .pgpArguments = {"-krs", "Bob", "ring.pgp"},
                    .updateStatus = 1},
        CommandCase{.name = "RevokeWithEmptyUserIdStillRuns",
                    .button = 120,
                    .resource = 2000,
                    .pgpLine = " -kd  ",
                    .pgpArguments = {"-kd"},
                    .updateStatus = 1},
        // A file or keyring field is one file argument, never a switch; a
        // user ID that begins like one reaches pgp as that user ID.
        CommandCase{.name = "ExtractKeyringThatLooksLikeSwitchesIsOneFile",
                    .button = 130,
                    .resource = 1400,
                    .fields = {{124, "dave"}, {128, "dave key.asc"}, {103, "-kr +force"}},
                    .pgpLine = " -kx dave \"dave key.asc\" \"./-kr +force\"",
                    .pgpArguments = {"-kx", "dave", "dave key.asc", "./-kr +force"},
                    .updateStatus = 0},
        CommandCase{.name = "ExtractUserIdLikeAnOptionAfterTheEndOfOptions",
                    .button = 130,
                    .resource = 1400,
                    .fields = {{124, "-Alice"}, {128, "+out.asc"}, {103, "\"my\" ring"}},
                    .pgpLine = " -kx -- -Alice ./+out.asc \"\"^\"\"my\"^\"\" ring\"",
                    .pgpArguments = {"-kx", "--", "-Alice", "./+out.asc", "\"my\" ring"},
                    .updateStatus = 0},
        CommandCase{.name = "AddKeyFileAndKeyringLikeSettingsAreFiles",
                    .button = 126,
                    .resource = 1200,
                    .fields = {{124, "+batchmode"}, {128, "-o evil"}},
                    .pgpLine = " -ka ./+batchmode \"./-o evil\"",
                    .pgpArguments = {"-ka", "./+batchmode", "./-o evil"},
                    .updateStatus = 1},
        CommandCase{.name = "SignUserIdLikeOptionsKeepsDashUBeforeTheEnd",
                    .button = 133,
                    .resource = 1300,
                    .fields = {{124, "+1 555"}, {128, "-Me"}, {103, "-ring"}},
                    .pgpLine = " -ks -u -Me -- \"+1 555\" ./-ring",
                    .pgpArguments = {"-ks", "-u", "-Me", "--", "+1 555", "./-ring"},
                    .updateStatus = 0},
        CommandCase{.name = "RemoveUserIdLikeAnOption",
                    .button = 132,
                    .resource = 1800,
                    .fields = {{124, "-kg"}, {128, "r\u00e9ng.pgp"}},
                    .pgpLine = " -kr -- -kg r\u00e9ng.pgp",
                    .pgpArguments = {"-kr", "--", "-kg", "r\u00e9ng.pgp"},
                    .updateStatus = 1},
        // Optional fields count letters, not bytes: two accented letters
        // are too short for "-u " and for a keyring.
        CommandCase{.name = "SignOwnUserIdOfTwoAccentedLettersWithoutDashU",
                    .button = 133,
                    .resource = 1300,
                    .fields = {{124, "Bob"}, {128, "\u00e9\u00e9"}, {103, "\u00e9\u00e9"}},
                    .pgpLine = " -ks Bob \u00e9\u00e9",
                    .pgpArguments = {"-ks", "Bob", "\u00e9\u00e9"},
                    .updateStatus = 0},
        CommandCase{
            .name = "SignOwnUserIdOfThreeAccentedLettersWithDashU",
            .button = 133,
            .resource = 1300,
            .fields = {{124, "Bob"}, {128, "\u00e9\u00e9\u00e9"}, {103, "\u00e9\u00e9\u00e9"}},
            .pgpLine = " -ks Bob -u \u00e9\u00e9\u00e9 \u00e9\u00e9\u00e9",
            .pgpArguments = {"-ks", "Bob", "-u", "\u00e9\u00e9\u00e9", "\u00e9\u00e9\u00e9"},
            .updateStatus = 0},
        CommandCase{.name = "ExtractKeyringOfTwoAccentedLettersIsDropped",
                    .button = 130,
                    .resource = 1400,
                    .fields = {{124, "Bob"}, {128, "bob.pgp"}, {103, "\u00e9\u00e9"}},
                    .pgpLine = " -kx Bob bob.pgp",
                    .pgpArguments = {"-kx", "Bob", "bob.pgp"},
                    .updateStatus = 0},
        CommandCase{.name = "HostileUserIdIsOneArgument",
                    .button = 120,
                    .resource = 2000,
                    .fields = {{124, "x & del * | >y"}},
                    .pgpLine = " -kd \"x & del * | >y\" ",
                    .pgpArguments = {"-kd", "x & del * | >y"},
                    .updateStatus = 1}),
    [](const testing::TestParamInfo<CommandCase>& row) { return std::string(row.param.name); });

// With verbose and show-pass-phrase on, every command but the two run at
// once carries both option words right after its switch, and no other.
TEST_F(KeysTest, VerboseAndShowPassReachEveryDialogCommand) {
  struct Dialog {
    int button, resource;
    const char* switchString;
  };
  const Dialog dialogs[] = {{126, 1200, " -ka "}, {133, 1300, " -ks "},  {130, 1400, " -kxa "},
                            {134, 1500, " -kv "}, {138, 1600, " -kvc "}, {107, 1700, " -ke "},
                            {132, 1800, " -kr "}, {110, 1900, " -krs "}, {120, 2000, " -kd "}};
  verbose = showpass = KeepBinary = Armor = 1;
  armor_version = 4;
  version_byte = 1;
  for (const Dialog& d : dialogs) {
    SCOPED_TRACE(d.resource);
    RunPanel([&](HWND panel) {
      InDialog(panel, d.button, d.resource, [](HWND dialog) { harness::Click(dialog, IDOK); });
      harness::Click(panel, IDCANCEL);
    });
    const std::string expected =
        std::string(" PGP.EXE") + d.switchString + "+verbose=2 +showpass=on ";
    EXPECT_NE(Batch().find(expected), std::string::npos) << Batch();
    for (const char* word : {"keepbinary", "armor_version", "version_byte"})
      EXPECT_EQ(Batch().find(word), std::string::npos) << word;
  }
  RunPanel([](HWND panel) {
    harness::Click(panel, 127);
    harness::Click(panel, IDCANCEL);
  });
  EXPECT_EQ(Batch(), ExpectedBatch(" -kg  "));
}

// ---- The panel's form -----------------------------------------------------------------

TEST_F(KeysTest, PanelShowsItsButtonsAndOpensEachDialogWithItsCaption) {
  struct Row {
    int button;
    const char* caption;
    int label;
    const char* labelText;
    int resource;
    const char* dialogCaption;
  };
  const Row rows[] = {
      {126, "-ka", 131, "Add Key(Public or Private) to Key", 1200,
       "Tavrin(tm) 3.1 - Add a Key to Keyring"},
      {130, "-kx", 113, "Extract a Key from your keyring", 1400,
       "Tavrin(tm) 3.1 - Key Mgmt - Extract a Key"},
      {134, "-kv", 101, "View Keyring Contents", 1500,
       "Tavrin(tm) 3.1 - Key Mgmt - View Public Keyring"},
      {138, "-kcv", 102, "View Key Fingerprint", 1600,
       "Tavrin(tm) 3.1 - Key Mgmt - View Key Fingerprint"},
      {107, "-ke", 108, "Edit User ID or Pass Phrase", 1700,
       "Tavrin(tm) 3.1  - Key Mgmt - Edit User ID/Pass Phrase"},
      {132, "-kr", 109, "Remove a Key or User ID", 1800,
       "Tavrin(tm) 3.1 - Key Mgmt - Remove a Key"},
      {133, "-ks", 111, "Sign and Certify Another's Public Key", 1300,
       "Tavrin(tm) 3.1 - Key Mgmt - Sign and Certify"},
      {110, "-krs", 112, "Remove Selected Signatures", 1900,
       "Tavrin(tm) 3.1 - Remove Selected Signatures"},
      {120, "-kd", 114, "Revoke Your Own Key", 2000,
       "Tavrin(tm) 3.1 - Key Mgmt - Permanently Revoke Own Key"},
  };
  std::string panelCaption;
  std::map<int, std::string> texts;
  std::vector<std::string> captions;
  HWND recordedPanel = nullptr;
  RunPanel([&](HWND panel) {
    panelCaption = reinterpret_cast<QWidget*>(panel)->windowTitle().toStdString();
    recordedPanel = hThisBox;
    EXPECT_EQ(hThisBox, panel);
    for (int id : {127, 129, 106, 103}) texts[id] = harness::TextOf(panel, id);
    for (const Row& row : rows) {
      texts[row.button] = harness::TextOf(panel, row.button);
      texts[row.label] = harness::TextOf(panel, row.label);
      InDialog(panel, row.button, row.resource, [&](HWND dialog) {
        captions.push_back(reinterpret_cast<QWidget*>(dialog)->windowTitle().toStdString());
        EXPECT_EQ(hThisBox, dialog);
        harness::Click(dialog, IDCANCEL);
      });
      EXPECT_EQ(harness::ActiveResource(), 1100);
    }
    harness::Click(panel, IDCANCEL);
  });
  EXPECT_EQ(panelCaption, "Tavrin(tm) 3.1 - Key Management Routines");
  EXPECT_NE(recordedPanel, nullptr);
  EXPECT_EQ(texts[127], "-kg");
  EXPECT_EQ(texts[129], "Create Keys");
  EXPECT_EQ(texts[106], "-kc");
  EXPECT_EQ(texts[103], "Check Certifying Signatures");
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].resource);
    EXPECT_EQ(texts[rows[i].button], rows[i].caption);
    EXPECT_EQ(texts[rows[i].label], rows[i].labelText);
    EXPECT_EQ(captions.at(i), rows[i].dialogCaption);
  }
  EXPECT_TRUE(PgpRuns().empty());  // a dialog's Cancel runs nothing
  EXPECT_EQ(MyUpdateStatus, 0);
}

TEST_F(KeysTest, NotificationsOtherThanAClickDoNothing) {
  PVDIALG_KEYMG3Dlg* dialog = new PVDIALG_KEYMG3Dlg(nullptr, 1100);
  harness::WhenShown(1100, [&](HWND panel) {
    for (int id : {127, 126, 130, 134, 138, 106, 107, 132, 133, 110, 120, int{IDCANCEL}})
      dialog->Command(id, BN_DOUBLECLICKED);
    EXPECT_EQ(harness::ActiveResource(), 1100);
    harness::Click(panel, IDCANCEL);
  });
  EXPECT_EQ(GetModule()->ExecDialog(dialog), IDCANCEL);
  EXPECT_TRUE(PgpRuns().empty());
}

// ---- MyUpdateStatus and the refresh at Cancel --------------------------------------------

class Refresh : public KeysTest {
 protected:
  void SetUp() override {
    KeysTest::SetUp();
    WriteListing("old listing\n");
  }
  static void AddKey(HWND panel) {
    InDialog(panel, 126, 1200, [](HWND dialog) {
      harness::Type(dialog, 124, "bob.asc");
      harness::Click(dialog, IDOK);
    });
  }
  static void CloseThroughTheFrame(HWND panel) { reinterpret_cast<QWidget*>(panel)->close(); }
};

TEST_F(Refresh, AddThenCancelDeletesAndRebuildsTheListingOnce) {
  ::setenv("VELK30_PROBE_LISTING", (root_ / "new.tab").c_str(), 1);
  std::ofstream(root_ / "new.tab") << kListing;
  int16_t statusBeforeCancel = 0;
  RunPanel([&](HWND panel) {
    AddKey(panel);
    statusBeforeCancel = MyUpdateStatus;
    harness::Click(panel, IDCANCEL);
  });
  WaitForListingRefresh();
  EXPECT_EQ(statusBeforeCancel, 1);
  EXPECT_EQ(MyUpdateStatus, 0);
  EXPECT_EQ(Refreshes(), 1);
  EXPECT_EQ(ReadFile(home_ / kListingFile), kListing);
}

TEST_F(Refresh, TwoChangesInOneVisitRefreshOnce) {
  RunPanel([&](HWND panel) {
    AddKey(panel);
    InDialog(panel, 132, 1800, [](HWND dialog) {
      harness::Type(dialog, 124, "Bob");
      harness::Click(dialog, IDOK);
    });
    harness::Click(panel, IDCANCEL);
  });
  WaitForListingRefresh();
  EXPECT_EQ(Refreshes(), 1);
  EXPECT_EQ(PgpRuns().size(), 3u);
}

TEST_F(Refresh, NoRefreshWithoutAKeyringChange) {
  struct Case {
    const char* name;
    std::function<void(HWND)> act;
  };
  const Case cases[] = {
      {"AddCancelled",
       [](HWND panel) {
         InDialog(panel, 126, 1200, [](HWND dialog) {
           harness::Type(dialog, 124, "bob.asc");
           harness::Click(dialog, IDCANCEL);
         });
       }},
      {"CreateKeys", [](HWND panel) { harness::Click(panel, 127); }},
      {"CheckSignatures", [](HWND panel) { harness::Click(panel, 106); }},
      {"SignEditViewFingerprintExtract",
       [](HWND panel) {
         for (auto [button, resource] :
              {std::pair{133, 1300}, {107, 1700}, {134, 1500}, {138, 1600}, {130, 1400}})
           InDialog(panel, button, resource, [](HWND dialog) { harness::Click(dialog, IDOK); });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunPanel([&](HWND panel) {
      c.act(panel);
      harness::Click(panel, IDCANCEL);
    });
    WaitForListingRefresh();
    EXPECT_EQ(Refreshes(), 0);
    EXPECT_EQ(ReadFile(home_ / kListingFile), "old listing\n");
    EXPECT_EQ(MyUpdateStatus, 0);
  }
}

TEST_F(Refresh, CloseThroughTheFrameLeavesTheRefreshToTheNextCancel) {
  const int first = RunPanel([](HWND panel) {
    AddKey(panel);
    CloseThroughTheFrame(panel);
  });
  WaitForListingRefresh();
  EXPECT_EQ(first, IDCANCEL);
  EXPECT_EQ(MyUpdateStatus, 1);
  EXPECT_EQ(Refreshes(), 0);
  EXPECT_EQ(ReadFile(home_ / kListingFile), "old listing\n");

  RunPanel([](HWND panel) { harness::Click(panel, IDCANCEL); });
  WaitForListingRefresh();
  EXPECT_EQ(MyUpdateStatus, 0);
  EXPECT_EQ(Refreshes(), 1);
}

// The listing deleted is the home directory's, even after the chooser has
// made another directory current; a file of that name elsewhere is kept.
TEST_F(Refresh, CancelDeletesTheHomeListingWhereverTheChooserWent) {
  const fs::path elsewhere = root_ / "key files";
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "bob.asc") << "key";
  std::ofstream(elsewhere / kListingFile) << "not the program's";
  std::string currentAtCancel;
  RunPanel([&](HWND panel) {
    AddKey(panel);
    InDialog(panel, 126, 1200, [&](HWND dialog) {
      commdlg::SetNextOpenFileName((elsewhere / "bob.asc").string());
      harness::Click(dialog, 127);
      harness::Click(dialog, IDCANCEL);
    });
    currentAtCancel = dos::getcurdir();
    harness::Click(panel, IDCANCEL);
  });
  WaitForListingRefresh();
  EXPECT_EQ(currentAtCancel, elsewhere.string());
  EXPECT_EQ(ReadFile(elsewhere / kListingFile), "not the program's");
  EXPECT_EQ(Refreshes(), 1);
  EXPECT_EQ(ReadFile(home_ / kListingFile), "");  // the probe lists nothing here
}

// ---- One job at a time ---------------------------------------------------------------------

TEST_F(KeysTest, CommandsDuringARunAreRefusedAndThePanelStaysOpen) {
  bool running = false;
  int activeDuringRun = 0;
  RunPanel([&](HWND panel) {
    QTimer::singleShot(0, [&, panel] {
      running = win::IsJobRunning();
      for (int id : {106, 126, int{IDCANCEL}}) harness::Click(panel, id);
      activeDuringRun = harness::ActiveResource();
    });
    harness::Click(panel, 127);
    InDialog(panel, 134, 1500, [&](HWND dialog) {
      QTimer::singleShot(0, [dialog] {
        harness::Click(dialog, IDCANCEL);
        harness::Click(dialog, IDOK);
      });
      harness::Click(dialog, IDOK);
    });
    harness::Click(panel, IDCANCEL);
  });
  EXPECT_TRUE(running);
  EXPECT_EQ(activeDuringRun, 1100);
  EXPECT_EQ(PgpRuns(), (std::vector<Words>{{"-kg"}, {"-kv"}}));
}

// ---- Lengths ---------------------------------------------------------------------------

TEST_F(KeysTest, LongTextsReachPgpWhole) {
  const std::string path = std::string(100, 'k') + " key.asc";
  const std::string own(3000, 'a'), ring(2000, 'r');
  RunPanel([&](HWND panel) {
    InDialog(panel, 126, 1200, [&](HWND dialog) {
      harness::Type(dialog, 124, path);
      harness::Click(dialog, IDOK);
    });
    // The own user ID and the keyring are each one argument, however long
    // the two are together.
    InDialog(panel, 133, 1300, [&](HWND dialog) {
      harness::Type(dialog, 124, "Bob");
      harness::Type(dialog, 128, own);
      harness::Type(dialog, 103, ring);
      harness::Click(dialog, IDOK);
    });
    harness::Click(panel, IDCANCEL);
  });
  WaitForListingRefresh();
  EXPECT_EQ(PgpRuns(),
            (std::vector<Words>{{"-ka", path}, {"-ks", "Bob", "-u", own, ring}, {"-kv"}}));
  EXPECT_TRUE(messages_.empty());
}

// ---- Add: the file chooser -----------------------------------------------------------------

TEST_F(KeysTest, AddBrowseFillsTheFieldAndCancelEmptiesIt) {
  const fs::path keys = root_ / "my keys";
  fs::create_directories(keys);
  std::ofstream(keys / "bob key.asc") << "key";
  std::string afterCancel, chosen;
  RunPanel([&](HWND panel) {
    InDialog(panel, 126, 1200, [&](HWND dialog) {
      harness::Type(dialog, 124, "typed.asc");
      commdlg::SetNextOpenFileName("");
      harness::Click(dialog, 127);
      afterCancel = harness::TextOf(dialog, 124);
      commdlg::SetNextOpenFileName((keys / "bob key.asc").string());
      harness::Click(dialog, 127);
      chosen = harness::TextOf(dialog, 124);
      harness::Click(dialog, IDOK);
    });
    harness::Click(panel, IDCANCEL);
  });
  WaitForListingRefresh();
  EXPECT_EQ(afterCancel, "");
  EXPECT_EQ(chosen, (keys / "bob key.asc").string());
  const commdlg::OpenFileRequest request = commdlg::LastOpenFileRequest();
  EXPECT_EQ(request.title, "Get Key File Name");
  EXPECT_EQ(request.nameFilters,
            (std::vector<std::string>{"PGP Files *.pgp (*.pgp)", "ASCII Files *.asc (*.asc)",
                                      "All Files *.* (*)"}));
  EXPECT_EQ(request.selectedNameFilter, "PGP Files *.pgp (*.pgp)");
  ASSERT_FALSE(PgpRuns().empty());
  EXPECT_EQ(PgpRuns()[0], (Words{"-ka", chosen}));
}

}  // namespace
}  // namespace keystest
