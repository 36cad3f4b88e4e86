#include "keys_fixture.h"

#include "harness.h"
#include "keys/dialg_ke.h"
#include "platform/dos/dos.h"
#include "platform/pvplus/pvplus.h"
#include "runner/myfuncs.h"
#include "settings/settings.h"

#include <QDir>

#include <fstream>
#include <sstream>

namespace keystest {

const std::string kListing =
    "\nKey ring: '/x/pubring.kbx'\nType bits/keyID    Date       User ID\n"
    "pub  2048/1A2B3C4D 2024/01/01 Alice Liddell <alice@example.org>\n"
    "                              Alice at work <alice@work.example>\n"
    "pub  2048/5E6F7A8B 2024/01/02 Bob <bob@example.org>\n"
    "pub  1024/0BADBEEF 2023/05/05 *** KEY REVOKED ***\n"
    "                              Carol <carol@example.org>\n"
    "pub@ 1024/DD11EE22 2023/06/06 Dave <dave@example.org>\n"
    "pub  3072/EE33FF44 2022/07/07 *** KEY EXPIRED ***\n"
    "                              Erin <erin@example.org>\n"
    "5 matching keys found.\n";

void KeysTest::SetUp() {
  ASSERT_NO_FATAL_FAILURE(DialogTest::SetUp());
  programs_ = root_ / "programs";
  ::setenv("VELK30_PROBE_REDIRECTS", (root_ / "refreshes.log").c_str(), 1);
  ::unsetenv("VELK30_PROBE_LISTING");
  ::unsetenv("VELK30_PROBE_PAUSE");
  MyUpdateStatus = 0;  // the key panel's own
}

void KeysTest::TearDown() {
  WaitForListingRefresh();
  DialogTest::TearDown();
}

int KeysTest::RunPanel(std::function<void(HWND)> use) {
  harness::WhenShown(1100, std::move(use));
  const int result = GetModule()->ExecDialog(new PVDIALG_KEYMG3Dlg(nullptr, 1100));
  EXPECT_TRUE(harness::AllStepsRan());
  return result;
}

void KeysTest::InDialog(HWND panel, int button, int resource, std::function<void(HWND)> use) {
  harness::WhenShown(resource, std::move(use));
  harness::Click(panel, button);
}

std::string KeysTest::Batch() const { return ReadFile(pgpDir_ / kBatchFile); }

std::string KeysTest::ExpectedBatch(const std::string& pgpLine) const {
  return " @ECHO OFF\r\n SET PGPPATH=" + pgpDir_.string() + "\r\n SET PATH=%PATH%;" +
         pgpDir_.string() + "\r\n PGP.EXE" + pgpLine + "\r\n PAUSE \r\n del tavrin$$.tmp ";
}

std::vector<Words> KeysTest::PgpRuns() const {
  std::vector<Words> runs;
  for (const testsupport::ProbeRun& run : testsupport::ReadProbeLog(probeLog_))
    runs.push_back(run.args);
  return runs;
}

int KeysTest::Refreshes() const {
  std::ifstream in(root_ / "refreshes.log");
  int count = 0;
  for (std::string line; std::getline(in, line);) ++count;
  return count;
}

}  // namespace keystest
