// Test main for the dialog tests: offscreen Qt, the control libraries
// loaded, and the command processor found along PATH as the program finds
// its companions.
#include "harness.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  ::unsetenv("DISPLAY");
  const char* path = std::getenv("PATH");
  ::setenv("PATH", (std::string(PROGRAM_FOLDER) + ":" + (path ? path : "")).c_str(), 1);
  testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  harness::LoadControlLibraries();
  return RUN_ALL_TESTS();
}
