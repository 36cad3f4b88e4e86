// Test main of the end-to-end tests: the programs of the build (dosbat, pgp)
// found along PATH as the program finds its companions, the control
// libraries loaded. The platform is the one the test's environment names:
// offscreen without a display, xcb on the virtual display.
#include "harness.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const char* path = std::getenv("PATH");
  ::setenv("PATH", (std::string(PROGRAM_FOLDER) + ":" + (path ? path : "")).c_str(), 1);
  testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  harness::LoadControlLibraries();
  return RUN_ALL_TESTS();
}
