// Start-up and shutdown of the front end, the application class and the
// main window: the menu, and the top toolbar, the status line and the left
// toolbar docked on it.
#pragma once

#include "platform/owl/owl.h"

#include <string>

// The application name, also the main window's caption.
constexpr const char* kAppName = "Tavrin(tm) 3.1 - Windows Front End for PGP(tm)";

class Tvelk30 : public TApplication {
 public:
  Tvelk30(const std::string& name, HINSTANCE instance, HINSTANCE prevInstance,
          const std::string& cmdLine, int cmdShow);
  void InitInstance() override;
  void InitMainWindow() override;
};

// Loads the control libraries and the settings, records the directories and
// the European-version marker, refreshes a missing key listing, then runs
// the application until its main window is gone. `cmdLine` is empty or
// names one file to open (see TMainWindow::OpenFile).
//
// One copy runs per settings folder: when one already runs, it is brought
// forward and handed the file, and this start ends at once with 0.
int WinMain(HINSTANCE instance, HINSTANCE prevInstance, const std::string& cmdLine, int cmdShow);

// The start-up steps between loading the libraries and running the
// application: settings, directories, marker file, key listing.
void InitProgramState();

class TMainWindow : public TWindow {
 public:
  TMainWindow(TWindow* parent, const std::string& title);
  ~TMainWindow() override;
  void GetWindowClass(WNDCLASS& windowClass) override;
  const char* GetClassName() override { return "MainWindow"; }
  void SetupWindow() override;

  void Menu1_MSWrite(TMessage& message);
  void Menu1_Notepad(TMessage& message);
  void Menu1_ExitTavrin(TMessage& message);
  void Menu1_TavrinHelp(TMessage& message);
  void Menu1_PGPHelp(TMessage& message);
  void Menu1_About(TMessage& message);
  void WMSize(TMessage& message);
  void WMMenuSelect(TMessage& message);

  // A file handed to the program (on its command line, by a later start or
  // dropped on the window): one of PGP's (".pgp", ".asc", ".sig") opens
  // Decrypt, dialog 800, any other the encryption chooser, whose dialogs
  // start with the file in their file field. The file's directory becomes
  // current, as after Browse. While a job runs the file waits for its end.
  void OpenFile(const std::string& path);
};

// Exit without the framework's close: deletes "tavrin3.bat" (unless
// DebugStatus is set) and "update.bat" from the current directory, then
// destroys the main window, which ends the program.
void ExitTavrin();

// Starts an outside program as the editor and help commands do: wait
// cursor, WinExec, and "Unable to execute application" (caption
// `failureCaption`, owned by `owner`) when it cannot be started.
void RunOutsideProgram(const char* commandLine, const char* failureCaption, HWND owner);
