#include "fixtures.h"

#include "app/velk30.h"
#include "platform/dos/dos.h"
#include "runner/myfuncs.h"
#include "settings/settings.h"

#include <QElapsedTimer>
#include <QThread>

namespace {

struct StartupCase {
  const char* name;
  std::string settings;
  bool marker;
  // Expected PGP directory; "HOME" stands for the start-up directory.
  std::string pgpDir;
  int16_t pgpDrive;  // INT16_MIN: the home drive
  int16_t armorVersion, versionByte, lockoutValue;
};

const int16_t kHomeDrive = INT16_MIN;

std::vector<StartupCase> StartupCases() {
  return {
      {"NoSettingsFile", "", false, "HOME", kHomeDrive, 0, 0, 1},
      {"ZeroMeansHome", "[OPERATIONS]\nPGPPath=0\n", false, "HOME", kHomeDrive, 0, 0, 1},
      {"LeadingZeroMeansHome", "[OPERATIONS]\nPGPPath=0ld/pgp\n", false, "HOME", kHomeDrive, 0, 0,
       1},
      {"DriveLetterUpperCased", "[OPERATIONS]\nPGPPath=c:\\pgp\n", false, "C:\\pgp", 3, 0, 0, 1},
      {"PosixPathLeftAsTyped", "[OPERATIONS]\nPGPPath=/opt/Pgp\n", false, "/opt/Pgp", '/' - 64, 0,
       0, 1},
      {"LowerCasePathWithoutColonLeftAsTyped", "[OPERATIONS]\nPGPPath=pgp/keys\n", false,
       "pgp/keys", 'p' - 64, 0, 0, 1},
      {"EmptyPathIsNoDrive", "[OPERATIONS]\nPGPPath=\n", false, "", -64, 0, 0, 1},
      {"NoMarkerForcesEuropeanOptionsOff", "[OPERATIONS]\nArmorVersion=3\nVersionByte=1\n", false,
       "HOME", kHomeDrive, 0, 0, 1},
      {"MarkerKeepsEuropeanOptions", "[OPERATIONS]\nArmorVersion=3\nVersionByte=1\n", true, "HOME",
       kHomeDrive, 3, 1, 0},
  };
}

void PrintTo(const StartupCase& c, std::ostream* os) { *os << c.name; }

class StartupTest : public ScratchTest, public testing::WithParamInterface<StartupCase> {};

TEST_P(StartupTest, RecordsDirectoriesAndMarker) {
  const StartupCase& c = GetParam();
  if (!c.settings.empty()) WriteSettings(c.settings);
  if (c.marker) WriteFile(Path("pgp30ui.inf"), "");
  // A listing made just now from the ring the jobs will use: nothing to
  // refresh in this test.
  home_dir = dos::getcurdir();
  PGP_dir = c.pgpDir == "HOME" ? home_dir : c.pgpDir;
  WriteFile(Path("pgpkeys.tab"), "\nKey ring: '" + KeyringInUse() + "'\n");
  InitProgramState();

  EXPECT_EQ(home_dir, dos::getcurdir());
  EXPECT_EQ(home_drive, 1);
  EXPECT_EQ(PGP_dir, c.pgpDir == "HOME" ? home_dir : c.pgpDir);
  EXPECT_EQ(PGP_drive, c.pgpDrive == kHomeDrive ? home_drive : c.pgpDrive);
  EXPECT_EQ(armor_version, c.armorVersion);
  EXPECT_EQ(version_byte, c.versionByte);
  EXPECT_EQ(lockout, c.lockoutValue);
  EXPECT_FALSE(Exists(Path("update.bat")));
  EXPECT_TRUE(messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Startup, StartupTest, testing::ValuesIn(StartupCases()),
                         [](const auto& row) { return std::string(row.param.name); });

class StartupRefreshTest : public ScratchTest {
 protected:
  void RefreshesAtStartup();
};

// A listing that is missing, or made from another key ring than the jobs
// use (PGPPath changed since), is made again at start-up.
TEST_F(StartupRefreshTest, MissingOrStaleListingWritesUpdateBatAndRunsIt) {
  for (const char* old : {"", "\nKey ring: '/elsewhere/pubring.kbx'\n"}) {
    SCOPED_TRACE(old);
    if (*old) WriteFile(Path("pgpkeys.tab"), old);
    RefreshesAtStartup();
    dos::remove(Path("pgpkeys.tab"));
    dos::remove(Path("update.bat"));
  }
}

void StartupRefreshTest::RefreshesAtStartup() {
  // A stand-in for pgp beside the command processor that prints a one-line listing.
  UseOwnPrograms();
  InstallPgp("#!/bin/sh\necho \"pub  1024/0DDBA11 2026/12/22 Ann <ann@example.org>\"\n");
  InitProgramState();
  EXPECT_EQ(ReadFile(Path("update.bat")), " @ECHO OFF\r\n PGP.EXE -kv > pgpkeys.tab \r\n");
  EXPECT_EQ(dos::getcurdir() + "/", Path(""));
  // Nothing waits for the refresh; it completes on its own.
  QElapsedTimer clock;
  clock.start();
  while (ReadFile(Path("pgpkeys.tab")).find("Ann>\n") == std::string::npos &&
         clock.elapsed() < 20000)
    QThread::msleep(20);
  WaitForListingRefresh();
  EXPECT_EQ(ReadFile(Path("pgpkeys.tab")), "pub  1024/0DDBA11 2026/12/22 Ann <ann@example.org>\n");
}

}  // namespace
