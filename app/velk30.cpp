#include "velk30.h"

#include "app/about.h"
#include "app/lefttool.h"
#include "app/statusli.h"
#include "app/toptoolb.h"
#include "common/ascii.h"
#include "fileops/decrypt3.h"
#include "fileops/dialog_e.h"
#include "platform/dos/dos.h"
#include "platform/owl/resource.h"
#include "platform/pvplus/pvplus.h"
#include "platform/shell/shell.h"
#include "runner/myfuncs.h"
#include "settings/settings.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

namespace {

constexpr const char* kMarkerFile = "pgp30ui.inf";

void DeleteIfPresent(const char* name) {
  if (dos::CanOpenForReading(name)) dos::remove(name);
}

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
  dos::UpperCaseDriveLetter(PGP_dir);
  PGP_drive =
      static_cast<int16_t>((PGP_dir.empty() ? 0 : static_cast<unsigned char>(PGP_dir[0])) - 64);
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
  auto* window = static_cast<TMainWindow*>(MainWindow.get());
  if (!window || !window->Widget()) return;
  shell::ServeLaterStarts([window](const std::string& file) {
    shell::BringToFront(window->HWindow);
    if (!file.empty()) window->OpenFile(file);
  });
  if (!lpCmdLine.empty())
    shell::PostTask([window, file = dos::FullPath(lpCmdLine)] { window->OpenFile(file); });
}

void Tvelk30::InitMainWindow() { MainWindow = std::make_unique<TMainWindow>(nullptr, Name); }

void InitProgramState() {
  LoadSettings();
  RecordHomeDirectory();
  ResolvePGPDirectory();
  CheckEuropeanMarker();
  if (ListingIsStale()) myUpdate();
}

int WinMain(HINSTANCE instance, HINSTANCE prevInstance, const std::string& cmdLine, int cmdShow) {
  const std::string file = cmdLine.empty() ? "" : dos::FullPath(cmdLine);
  switch (shell::ClaimInstance(win::ProfilePath(kSettingsFile), file)) {
    case shell::Start::kHandedOver: return 0;
    case shell::Start::kNoAnswer:
      MessageBox(nullptr,
                 "Tavrin is already running, but does not answer. Finish what it is doing, or "
                 "close it, then start it again.",
                 kAppName, MB_OK | MB_ICONSTOP);
      return 1;
    case shell::Start::kFirst:
    case shell::Start::kAlone: break;
  }
  const HINSTANCE bwcc = LoadControlLibrary("bwcc.dll", "Unable to load Borland Controls");
  const HINSTANCE winctl = LoadControlLibrary("winctl.dll", "Unable to load WinControl Library");
  InitProgramState();

  int status;
  {
    Tvelk30 application(kAppName, instance, prevInstance, cmdLine, cmdShow);
    status = application.Run();
    shell::ReleaseInstance();
  }
  // However the program ended (Exit, the window's Close, the framework's
  // error box), the key listing refresh's batch does not stay behind in the
  // start-up directory.
  if (dos::chdir(home_dir)) DeleteIfPresent(kUpdateFile);
  if (bwcc > 32) FreeLibrary(bwcc);
  if (winctl > 32) FreeLibrary(winctl);
  return status;
}

// ---- The main window ------------------------------------------------------------

namespace {

enum Placement { kLeft = 1, kTop = 4, kBottom = 8 };
constexpr int kStatusTextField = 101;
constexpr int kFileField = 124;
// How often a file handed over while a job runs looks whether it is done.
constexpr int kJobPollMs = 300;

// ".pgp", ".asc" and ".sig" files are PGP's: they are decrypted or their
// signature checked.
bool IsEncryptedFile(const std::string& path) {
  const std::string ending = common::asciiLowered(std::filesystem::path(path).extension().string());
  return ending == ".pgp" || ending == ".asc" || ending == ".sig";
}

// While it lives, the file dialogs `resources` start with `path` in their
// file field, whichever dialog opens them; an outer filler takes over again
// when an inner one (a second file handed over meanwhile) ends.
class FileFieldFiller {
 public:
  FileFieldFiller(std::string path, std::vector<int> resources)
      : previous_(shell::SetWindowShownHook(
            [path = std::move(path), resources = std::move(resources)](HWND window) {
              PVDialog* dialog = PVDialogOf(VWGETVIEW(window));
              if (!dialog || std::find(resources.begin(), resources.end(), dialog->ResourceId()) ==
                                 resources.end())
                return;
              SendDlgItemMessage(dialog->HWindow, kFileField, WM_SETTEXT, 0,
                                 const_cast<char*>(path.c_str()));
            })) {}
  ~FileFieldFiller() { shell::SetWindowShownHook(previous_); }
  FileFieldFiller(const FileFieldFiller&) = delete;
  FileFieldFiller& operator=(const FileFieldFiller&) = delete;

 private:
  std::function<void(HWND)> previous_;
};

// The main window's place between runs, apart from the settings file.
constexpr const char* kPlaceFile = "WINDOW.INI";
constexpr const char* kPlaceSection = "MainWindow";

int SavedCoordinate(const char* key, int defaultValue) {
  const std::string text = GetPrivateProfileString(kPlaceSection, key, "", 12, kPlaceFile);
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < -100000 || value > 100000) return defaultValue;
  return static_cast<int>(value);
}

// Makes `view` modeless on the main window and docks it; a view that cannot
// be made is left out.
PVDialog* DockView(HWND frame, PVDialog* view, int placement) {
  auto* made = static_cast<PVDialog*>(GetModule()->MakeWindow(view));
  if (made) VWSETTOOLBARVIEW(frame, made->hView, 0, placement);
  return made;
}

}  // namespace

TMainWindow::TMainWindow(TWindow* parent, const std::string& title) : TWindow(parent, title) {
  Attr = {0, 0, 625, 350};
  // Where the user left the window last time; the framework keeps it on
  // the screen.
  Attr.x = SavedCoordinate("Left", Attr.x);
  Attr.y = SavedCoordinate("Top", Attr.y);
  BindCommand(1001, [this](TMessage& message) { Menu1_MSWrite(message); });
  BindCommand(1002, [this](TMessage& message) { Menu1_Notepad(message); });
  BindCommand(1003, [this](TMessage& message) { Menu1_ExitTavrin(message); });
  BindCommand(1004, [this](TMessage& message) { Menu1_TavrinHelp(message); });
  BindCommand(1005, [this](TMessage& message) { Menu1_PGPHelp(message); });
  BindCommand(1007, [this](TMessage& message) { Menu1_About(message); });
  BindMessage(WM_SIZE, [this](TMessage& message) { WMSize(message); });
  BindMessage(WM_MENUSELECT, [this](TMessage& message) { WMMenuSelect(message); });
}

TMainWindow::~TMainWindow() {
  WritePrivateProfileStrings(kPlaceSection,
                             {{"Left", std::to_string(Attr.x)}, {"Top", std::to_string(Attr.y)}},
                             kPlaceFile);
}

void TMainWindow::GetWindowClass(WNDCLASS& windowClass) {
  TWindow::GetWindowClass(windowClass);
  windowClass.hbrBackground = RGB(192, 192, 192);
  windowClass.hIcon = "SAFE.ICO";
}

void TMainWindow::SetupWindow() {
  TWindow::SetupWindow();
  AssignMenu("velk30");
  DockView(HWindow, new PVTopToolbarDlg(this, 100), kTop);
  if (PVDialog* status = DockView(HWindow, new PVStatusLineDlg(this, 200), kBottom)) {
    VWSETSTATUSLINEID(HWindow, kStatusTextField);
    // Each job's outcome in plain words, where the user looks after it.
    SetJobStatusHook([frame = HWindow, view = status->HWindow](const std::string& text) {
      if (IsWindow(view)) VWSETSTATUSTEXT(frame, text);
    });
  }
  DockView(HWindow, new PVLeftToolbarDlg(this, 2400), kLeft);
  shell::DragAcceptFiles(HWindow, [this](const std::string& path) { OpenFile(path); });
}

void TMainWindow::OpenFile(const std::string& path) {
  if (!HWindow) return;
  if (win::IsJobRunning()) {
    shell::PostTask([this, path] { OpenFile(path); }, kJobPollMs);
    return;
  }
  if (!dos::FindPlainFile(path)) {
    MessageBox(HWindow, "There is no file \"" + path + "\".", kAppName, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  dos::chdir(std::filesystem::path(path).parent_path().string());
  if (IsEncryptedFile(path)) {
    const FileFieldFiller filler(path, {800});
    GetModule()->ExecDialog(new PVDECRYPT3Dlg(this, 800));
    return;
  }
  const FileFieldFiller filler(path, {400, 500, 600, 700});
  GetModule()->ExecDialog(new PVDIALOG_ENCRPT3Dlg(this, 300));
}

namespace {

constexpr HINSTANCE kFileNotFound = 2;

// What to install when no editor was found: Debian's packages of programs
// the program starter knows.
std::string InstallHint(const std::string& commandLine) {
  if (commandLine == "WRITE.EXE")
    return "\n\nNo word processor is installed. Debian's packages libreoffice-writer and "
           "abiword each provide one.";
  return "";
}

}  // namespace

void RunOutsideProgram(const char* commandLine, const char* failureCaption, HWND owner) {
  BeginWaitCursor();
  const HINSTANCE started = WinExec(commandLine, SW_SHOWNORMAL);
  EndWaitCursor();
  if (started >= 32) return;
  // Without a desktop text editor, velk30's own opens, on a new text.
  if (started == kFileNotFound && std::string(commandLine) == "NOTEPAD.EXE" &&
      VWEDITFILE(hWmyhndl, "", "*.txt", 10, 5, 300, 180, 1))
    return;
  const std::string hint = started == kFileNotFound ? InstallHint(commandLine) : "";
  MessageBox(owner, "Unable to execute application" + hint, failureCaption, MB_OK);
}

void TMainWindow::Menu1_MSWrite(TMessage&) { RunOutsideProgram("WRITE.EXE", "WRITE.EXE", HWindow); }

void TMainWindow::Menu1_Notepad(TMessage&) {
  RunOutsideProgram("NOTEPAD.EXE", "NOTEPAD.EXE", HWindow);
}

void TMainWindow::Menu1_TavrinHelp(TMessage&) {
  RunOutsideProgram("WINHELP.EXE TAVRIN.HLP", "WINHELP.EXE", HWindow);
}

void TMainWindow::Menu1_PGPHelp(TMessage&) {
  RunOutsideProgram("WINHELP.EXE VELK.HLP", "WINHELP.EXE", HWindow);
}

void TMainWindow::Menu1_About(TMessage&) { GetModule()->ExecDialog(new PVABOUTDlg(this, 2600)); }

void TMainWindow::WMSize(TMessage&) { VWSIZETOOLBARS(HWindow); }

void TMainWindow::WMMenuSelect(TMessage& message) {
  VWPROCESSDSL(HWindow, message.message, message.wParam, message.lParam);
}

void ExitTavrin() {
  if (DebugStatus == 0) DeleteIfPresent(kBatchFile);
  DeleteIfPresent(kUpdateFile);
  DestroyWindow(hWmyhndl);
}

void TMainWindow::Menu1_ExitTavrin(TMessage&) {
  ExitTavrin();
  CloseWindow();
}
