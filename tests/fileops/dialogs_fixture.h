// What the file-operation dialog tests share: a scratch home and PGP
// directory (names with a blank and a non-ASCII letter), the program's folder
// with the real command processor and a probe standing in for pgp, the key
// listing the pickers read, and running each dialog offscreen by control ID.
// Ok runs the real batch through the real command processor; the probe
// records what the batch ran, and DebugStatus 1 keeps "tavrin3.bat" for
// comparison.
#pragma once

#include "fileops/decrypt3.h"
#include "fileops/dialog_e.h"
#include "fileops/dl_signe.h"
#include "fileops/dl_unsig.h"
#include "fileops/dlg_idea.h"
#include "fileops/plain_dl.h"
#include "harness.h"
#include "platform/commdlg/commdlg.h"
#include "platform/dos/dos.h"
#include "platform/wndclass/wndclass.h"
#include "runner/myfuncs.h"
#include "settings/settings.h"
#include "testsupport.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fileopstest {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;
using testsupport::ReadFile;

// pgpkeys.tab as pgp -kv writes it: rows "", "ring:", "bits/keyID User ID",
// Alice, Bob, "matching found.".
inline const std::string kListing =
    "\r\nKey ring: '/x/pubring.kbx'\r\nType bits/keyID    Date       User ID\r\n"
    "pub  2048/1A2B3C4D 2024/01/01 Alice <alice@example.org>\r\n"
    "pub  2048/5E6F7A8B 2024/01/02 Bob <bob@example.org>\r\n"
    "2 matching keys found.\r\n";
constexpr int kAliceRow = 3, kBobRow = 4;

inline Words SplitWords(const std::string& line) {
  Words words;
  std::stringstream split(line);
  for (std::string word; split >> word;) words.push_back(word);
  return words;
}

// The file-operation dialog of `resource`, made as its opener makes it.
inline PVDialog* MakeFileOpDialog(int resource) {
  switch (resource) {
    case 400: return new PVDL_SIGNEDE3Dlg(nullptr, 400);
    case 500: return new PVDL_UNSIGNED3Dlg(nullptr, 500);
    case 600: return new PVDLG_IDEA3Dlg(nullptr, 600);
    case 700: return new PVPLAIN_DLG3Dlg(nullptr, 700);
    case 800: return new PVDECRYPT3Dlg(nullptr, 800);
    default: return nullptr;
  }
}

// The option state a case starts from; what is not named is 0.
struct Options {
  int16_t wipe = 0, textMode = 0, armor = 0, eyesOnly = 0, detachSig = 0, keepFile = 0,
          sigIntact = 0, keepBinary = 0, verbose = 0, showpass = 0, armorVersion = 0,
          versionByte = 0, lockout = 0;
};

inline void Apply(const Options& o) {
  Wipe = o.wipe;
  TextMode = o.textMode;
  Armor = o.armor;
  EyesOnly = o.eyesOnly;
  DetachSigF = o.detachSig;
  KeepFile = o.keepFile;
  SigIntact = o.sigIntact;
  KeepBinary = o.keepBinary;
  verbose = o.verbose;
  showpass = o.showpass;
  armor_version = o.armorVersion;
  version_byte = o.versionByte;
  lockout = o.lockout;
}

constexpr int kFileField = 124, kSecondField = 128, kBrowse = 127;

// The scratch folder's name has a blank and a non-ASCII letter, as users'
// folders have.
class FileOpsDialogs : public harness::DialogTest {
 protected:
  FileOpsDialogs() : DialogTest("velk30 fil\u00e9s-XXXXXX", "home", "pgp") {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DialogTest::SetUp());
    // The file the cases name, where their jobs run: PGP's directory, and
    // the current one for a decryption.
    for (const fs::path& dir : {home_, pgpDir_}) std::ofstream(dir / "note.txt") << "note";
  }

  // Runs dialog 400 on its own: `use` fills it and ends it.
  int RunSigned(std::function<void(HWND)> use) {
    harness::WhenShown(400, std::move(use));
    const int result = GetModule()->ExecDialog(new PVDL_SIGNEDE3Dlg(nullptr, 400));
    EXPECT_TRUE(harness::AllStepsRan());
    return result;
  }

  // Fills dialog 400 and presses Ok.
  void RunSignedOk(const std::string& file, const std::string& recipients, const std::string& own) {
    EXPECT_EQ(RunSigned([&](HWND view) {
                harness::Type(view, 124, file);
                harness::Type(view, 128, recipients);
                harness::Type(view, 103, own);
                harness::Click(view, IDOK);
              }),
              IDOK);
  }

  // Runs dialog `resource` on its own: `use` fills it and ends it.
  int RunDialog(int resource, std::function<void(HWND)> use) {
    harness::WhenShown(resource, std::move(use));
    const int result = GetModule()->ExecDialog(MakeFileOpDialog(resource));
    EXPECT_TRUE(harness::AllStepsRan());
    return result;
  }

  // Fills the file field and, where the dialog has one, field 128, and
  // presses Ok.
  void RunDialogOk(int resource, const std::string& file, const std::string& second) {
    EXPECT_EQ(RunDialog(resource,
                        [&](HWND view) {
                          harness::Type(view, kFileField, file);
                          if (!second.empty()) harness::Type(view, kSecondField, second);
                          harness::Click(view, IDOK);
                        }),
              IDOK);
  }

  // Opens the picker from ListNames; `inPicker` chooses and ends it.
  static void ListNames(HWND view, std::function<void(HWND)> inPicker) {
    harness::WhenShown(2800, std::move(inPicker));
    harness::Click(view, 126);
  }

  std::string Batch() const { return ReadFile(pgpDir_ / kBatchFile); }
  std::string BatchIn(const fs::path& dir) const { return ReadFile(dir / kBatchFile); }

  std::string ExpectedBatch(const std::string& pgpLine) const {
    return " @ECHO OFF\r\n SET PGPPATH=" + pgpDir_.string() + "\r\n SET PATH=%PATH%;" +
           pgpDir_.string() + "\r\n PGP.EXE" + pgpLine + "\r\n PAUSE \r\n del tavrin$$.tmp ";
  }

  // The argument vectors of every pgp run, in order.
  std::vector<Words> PgpRuns() const {
    std::vector<Words> runs;
    for (const testsupport::ProbeRun& run : testsupport::ReadProbeLog(probeLog_))
      runs.push_back(run.args);
    return runs;
  }

  // The directories the pgp runs ran in, in order.
  std::vector<std::string> PgpRunDirectories() const {
    std::vector<std::string> dirs;
    for (const testsupport::ProbeRun& run : testsupport::ReadProbeLog(probeLog_))
      dirs.push_back(run.directory);
    return dirs;
  }
};

}  // namespace fileopstest
