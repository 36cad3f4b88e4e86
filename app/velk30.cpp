#include "velk30.h"

#include "app/mainwnd.h"
#include "platform/owl/resource.h"
#include "platform/dos/dos.h"
#include "runner/myfuncs.h"
#include "settings/settings.h"

#include <cctype>

namespace {

constexpr const char* kMarkerFile = "pgp30ui.inf";

HINSTANCE LoadControlLibrary(const char* name, const char* failureText) {
  const HINSTANCE library = LoadLibrary(name);
  if (library <= 32) MessageBox(nullptr, failureText, "System Error", MB_OK | MB_ICONSTOP);
  return library;
}

void RecordHomeDirectory() {
  home_dir = dos::getcurdir();
  home_drive = static_cast<int16_t>(dos::getdisk() + 1);
}

// "0" (or anything starting with the digit 0) means PGP lives in the
// start-up directory. A path with a drive letter gets that letter upper-cased;
// any other path is left as typed, since on a case-sensitive file system
// changing a letter would name another directory.
void ResolvePGPDirectory() {
  if (!PGP_dir.empty() && PGP_dir.front() == '0') {
    PGP_dir = home_dir;
    PGP_drive = home_drive;
    return;
  }
  if (PGP_dir.size() >= 2 && std::isalpha(static_cast<unsigned char>(PGP_dir[0])) &&
      PGP_dir[1] == ':')
    PGP_dir[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(PGP_dir[0])));
  PGP_drive = static_cast<int16_t>((PGP_dir.empty() ? 0 : static_cast<unsigned char>(PGP_dir[0])) - 64);
}

void CheckEuropeanMarker() {
  if (dos::CanOpenForReading(kMarkerFile)) {
    lockout = 0;
  } else {
    armor_version = 0;
    version_byte = 0;
    lockout = 1;
  }
}

}  // namespace

Tvelk30::Tvelk30(const std::string& name, HINSTANCE instance, HINSTANCE prevInstance,
                 const std::string& cmdLine, int cmdShow)
    : TApplication(name, instance, prevInstance, cmdLine, cmdShow) {}

void Tvelk30::InitInstance() {
  TApplication::InitInstance();
  SetAccelerators(LoadAccelerators("velk30"));
}

void Tvelk30::InitMainWindow() { MainWindow = std::make_unique<TMainWindow>(nullptr, Name); }

void InitProgramState() {
  LoadSettings();
  RecordHomeDirectory();
  ResolvePGPDirectory();
  CheckEuropeanMarker();
  if (!dos::CanOpenForReading(kListingFile)) myUpdate();
}

int WinMain(HINSTANCE instance, HINSTANCE prevInstance, const std::string& cmdLine, int cmdShow) {
  const HINSTANCE bwcc = LoadControlLibrary("bwcc.dll", "Unable to load Borland Controls");
  const HINSTANCE winctl = LoadControlLibrary("winctl.dll", "Unable to load WinControl Library");
  InitProgramState();

  int status;
  {
    Tvelk30 application(kAppName, instance, prevInstance, cmdLine, cmdShow);
    status = application.Run();
  }
  if (bwcc > 32) FreeLibrary(bwcc);
  if (winctl > 32) FreeLibrary(winctl);
  return status;
}
