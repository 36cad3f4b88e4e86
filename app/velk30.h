// Start-up and shutdown of the front end.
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
// the application until its main window is gone.
int WinMain(HINSTANCE instance, HINSTANCE prevInstance, const std::string& cmdLine, int cmdShow);

// The start-up steps between loading the libraries and running the
// application: settings, directories, marker file, key listing.
void InitProgramState();
