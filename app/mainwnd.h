// The main window of the front end: the menu, and the top toolbar, the
// status line and the left toolbar docked on it.
#pragma once

#include "platform/owl/owl.h"

// Handle of the main window, recorded by the top toolbar's set-up; Exit
// destroys it and the clipboard editors are owned by it.
extern HWND hWmyhndl;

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
};

// Exit without the framework's close: deletes "tavrin3.bat" (unless
// DebugStatus is set) and "update.bat" from the current directory, then
// destroys the main window, which ends the program.
void ExitTavrin();

// Starts an outside program as the editor and help commands do: wait
// cursor, WinExec, and "Unable to execute application" (caption
// `failureCaption`, owned by `owner`) when it cannot be started.
void RunOutsideProgram(const char* commandLine, const char* failureCaption, HWND owner);
