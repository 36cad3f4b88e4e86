// Test main of the directory encryption tests: offscreen, the control
// libraries loaded.
#include "harness.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  ::unsetenv("DISPLAY");
  testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  harness::LoadControlLibraries();
  return RUN_ALL_TESTS();
}
