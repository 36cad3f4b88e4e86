#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  // Offscreen unless the run asks for the display it was given (the console
  // window tests, under xvfb-run).
  if (qEnvironmentVariable("VELK30_TEST_DISPLAY") != "1") {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("DISPLAY");
  }
  QApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
