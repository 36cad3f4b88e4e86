// The main window of the front end.
#pragma once

#include "platform/owl/owl.h"

// Handle of the main window, recorded when it is set up; Exit destroys it.
extern HWND hWmyhndl;

class TMainWindow : public TWindow {
 public:
  TMainWindow(TWindow* parent, const std::string& title);
  const char* GetClassName() override { return "MainWindow"; }
  void SetupWindow() override;

  void Menu1_ExitTavrin(TMessage& message);
};

// Exit without the framework's close: deletes "tavrin3.bat" (unless
// DebugStatus is set) and "update.bat" from the current directory, then
// destroys the main window, which ends the program.
void ExitTavrin();
