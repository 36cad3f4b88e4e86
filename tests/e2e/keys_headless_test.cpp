// Key management through the whole chain without a display: the Key Mgmt.
// button of the main window, the panel, its dialogs, "tavrin3.bat" run by
// dosbat without a console window, pgp and gpg. What the batches print (the
// listings through "| more") is caught from the standard output they share
// with this test.
#include "app/velk30.h"
#include "e2e.h"
#include "harness.h"
#include "keys/dialg_ke.h"
#include "platform/commdlg/commdlg.h"
#include "platform/pvplus/pvplus.h"
#include "runner/myfuncs.h"
#include "settings/settings.h"

#include <fcntl.h>
#include <unistd.h>

namespace e2e {
namespace {

constexpr int kKeyMgmtButton = 133;

class KeyManagement : public EndToEnd {
 protected:
  // Runs the panel from the main window's Key Mgmt. button: `use` acts in it
  // and closes it.
  void InPanel(std::function<void(HWND)> use) {
    TMainWindow window(nullptr, "Tavrin(tm) 3.1 - Windows Front End for PGP(tm)");
    ASSERT_TRUE(window.Create());
    const HWND toolbar = DockedView(window, 100);
    ASSERT_NE(toolbar, nullptr);
    harness::WhenShown(1100, std::move(use));
    harness::Click(toolbar, kKeyMgmtButton);
    EXPECT_TRUE(harness::AllStepsRan());
  }
  static void InDialog(HWND panel, int button, int resource, std::function<void(HWND)> use) {
    harness::WhenShown(resource, std::move(use));
    harness::Click(panel, button);
  }
  static bool HasKey(const std::string& userId) {
    return Gpg({"--list-keys", userId}).exitCode == 0;
  }
};

// Key generation asks gpg's own questions on a terminal; without one, pgp
// refuses it with a message and makes nothing.
TEST_F(KeyManagement, CreateKeysWithoutATerminalIsRefused) {
  if (const int tty = ::open("/dev/tty", O_RDWR); tty >= 0) {
    ::close(tty);
    GTEST_SKIP() << "run from a terminal, pgp would ask gpg's questions there";
  }
  // gpg's first listing with validity brings the trust database up to date
  // (the "tru" line changes); that is done before the keys are compared.
  Gpg({"--check-trustdb"});
  const std::string keysBefore = Gpg({"--with-colons", "--list-keys"}).output;
  std::vector<std::string> told;  // the failure is also told in a message
  win::SetMessageBoxHook([&told](const win::MessageBoxCall& call) {
    told.push_back(call.text);
    return IDOK;
  });
  ConsoleOutput output(home_ / "output.txt");
  InPanel([](HWND panel) {
    harness::Click(panel, 127);
    harness::Click(panel, IDCANCEL);
  });
  const std::string printed = output.Text();
  EXPECT_NE(printed.find("Key generation asks its questions on a terminal"), std::string::npos)
      << printed;
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("Key generation asks its questions on a terminal"), std::string::npos)
      << told[0];
  EXPECT_EQ(Gpg({"--with-colons", "--list-keys"}).output, keysBefore);
}

// Add a key file from a folder whose name has a blank, view and fingerprint
// it through "| more", extract it armoured into a file whose name has a
// blank by the key ID the picker gives, and see the new key in the pickers,
// already while the panel is open: the key ring changed since the listing
// was made, so a picker makes it again.
TEST_F(KeyManagement, AddViewFingerprintExtractAndThePickersShowTheNewKey) {
  const fs::path keyFiles = home_.parent_path() / "key files";
  fs::create_directories(keyFiles);
  const fs::path carolFile = keyFiles / "carol key.asc";
  ExportNewKey("Carol <carol@example.org>", carolFile);
  const fs::path extracted = keyFiles / "carol again.asc";
  fs::remove(extracted);
  Armor = 1;

  std::vector<harness::Entry> entriesBefore, entriesAfter;
  std::string viewed, fingerprinted, pickedKeyId;
  InPanel([&](HWND panel) {
    InDialog(panel, 126, 1200, [&](HWND dialog) {
      commdlg::SetNextOpenFileName(carolFile.string());
      harness::Click(dialog, 127);
      harness::Click(dialog, IDOK);
    });
    {
      ConsoleOutput output(home_ / "view.txt");
      InDialog(panel, 134, 1500, [](HWND dialog) {
        harness::Type(dialog, 124, "Carol");
        harness::Click(dialog, IDOK);
      });
      viewed = output.Text();
    }
    {
      ConsoleOutput output(home_ / "fingerprint.txt");
      InDialog(panel, 138, 1600, [](HWND dialog) {
        harness::Type(dialog, 124, "carol@example.org");
        harness::Click(dialog, IDOK);
      });
      fingerprinted = output.Text();
    }
    // Still in the panel: the listing is made again for the picker.
    InDialog(panel, 130, 1400, [&](HWND dialog) {
      harness::WhenShown(2300, [&](HWND picker) {
        entriesBefore = harness::EntriesOf(picker, 101);
        harness::Click(picker, IDCANCEL);
      });
      harness::Click(dialog, 127);
      harness::Click(dialog, IDCANCEL);
    });
    harness::Click(panel, IDCANCEL);
  });
  ASSERT_TRUE(HasKey("carol@example.org"));
  const std::string carolId = KeyIdOf("Carol");

  InPanel([&](HWND panel) {
    InDialog(panel, 130, 1400, [&](HWND dialog) {
      harness::WhenShown(2300, [&](HWND picker) {
        entriesAfter = harness::EntriesOf(picker, 101);
        for (int row = 0; row < 20; ++row)
          if (harness::RowsOf(picker, 101).at(static_cast<std::size_t>(row)).find("Carol") !=
              std::string::npos) {
            harness::ChooseRow(picker, 101, row);
            break;
          }
        harness::Click(picker, IDOK);
      });
      harness::Click(dialog, 127);
      pickedKeyId = harness::TextOf(dialog, 124);
      harness::Type(dialog, 128, extracted.string());
      harness::Click(dialog, IDOK);
    });
    harness::Click(panel, IDCANCEL);
  });

  EXPECT_NE(viewed.find("Carol <carol@example.org>"), std::string::npos) << viewed;
  EXPECT_NE(viewed.find("1 matching key found."), std::string::npos) << viewed;
  EXPECT_NE(fingerprinted.find("Key fingerprint ="), std::string::npos) << fingerprinted;
  const auto showsCarol = [](const std::vector<harness::Entry>& entries) {
    for (const harness::Entry& entry : entries)
      if (entry.text.find("Carol <carol@example.org>") != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(showsCarol(entriesBefore));
  EXPECT_TRUE(showsCarol(entriesAfter));
  EXPECT_EQ(pickedKeyId, "0x" + carolId);
  ASSERT_TRUE(fs::exists(extracted));
  EXPECT_NE(ReadFile(extracted).find("-----BEGIN PGP PUBLIC KEY BLOCK-----"), std::string::npos);
  EXPECT_NE(Gpg({"--show-keys", extracted.string()}).output.find("carol@example.org"),
            std::string::npos);
}

// A keyring field that holds switches reaches pgp as one file, so it runs
// no other command; a user ID that begins like a setting reaches pgp as
// that user ID; a key extracted under a relative name lands in PGP's
// directory, and the status line names it by its full path.
TEST_F(KeyManagement, ExtractFieldsAddNoSwitchesAndTheOutcomeNamesTheFullPath) {
  ASSERT_EQ(Gpg({"--quick-gen-key", "+1 555 Dave <dave@example.org>", "future-default", "default",
                 "never"})
                .exitCode,
            0);
  std::vector<std::string> told;
  win::SetMessageBoxHook([&told](const win::MessageBoxCall& call) {
    told.push_back(call.text);
    return IDOK;
  });
  const fs::path written = fs::path(PGP_dir) / "dave key.pgp";
  std::string refusedStatus, doneStatus;
  InPanel([&](HWND panel) {
    InDialog(panel, 130, 1400, [](HWND dialog) {
      harness::Type(dialog, 124, "+1 555");
      harness::Type(dialog, 128, "dave key");
      harness::Type(dialog, 103, "-kr +force");
      harness::Click(dialog, IDOK);
    });
    refusedStatus = VWGETSTATUSTEXT(hWmyhndl);
    EXPECT_TRUE(HasKey("dave@example.org"));
    EXPECT_FALSE(fs::exists(written));
    InDialog(panel, 130, 1400, [](HWND dialog) {
      harness::Type(dialog, 124, "+1 555");
      harness::Type(dialog, 128, "dave key");
      harness::Click(dialog, IDOK);
    });
    doneStatus = VWGETSTATUSTEXT(hWmyhndl);
    harness::Click(panel, IDCANCEL);
  });
  EXPECT_TRUE(HasKey("dave@example.org"));
  EXPECT_NE(refusedStatus.find("PGP failed: "), std::string::npos) << refusedStatus;
  EXPECT_NE(refusedStatus.find("./-kr +force"), std::string::npos) << refusedStatus;
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(doneStatus, "PGP finished: Key extracted to file '" + written.string() + "'.");
  ASSERT_TRUE(fs::exists(written));
  EXPECT_NE(Gpg({"--show-keys", written.string()}).output.find("+1 555 Dave"), std::string::npos);
}

}  // namespace
}  // namespace e2e
