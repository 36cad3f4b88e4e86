// The one main of the test programs that make widgets.
//
// Offscreen and without DISPLAY, so no console window opens, unless the run
// asks for the display it was given (VELK30_TEST_DISPLAY=1: the entries run
// under xvfb-run). The build's programs (dosbat, pgp) come first along PATH,
// as the program finds its companions. The control libraries are left to
// the tests: some show how the program starts without them.
#include "test_main.h"

#include <QApplication>
#include <QLibrary>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

bool LoadControlLibraries() {
  static const bool loaded = [] {
    static QLibrary bwcc(QStringLiteral(BWCC_LIBRARY));
    static QLibrary winctl(QStringLiteral(WINCTL_LIBRARY));
    bool all = true;
    for (QLibrary* library : {&bwcc, &winctl}) {
      if (library->load()) continue;
      std::fprintf(stderr, "cannot load %s: %s\n", qPrintable(library->fileName()),
                   qPrintable(library->errorString()));
      all = false;
    }
    return all;
  }();
  return loaded;
}

int main(int argc, char** argv) {
  if (qEnvironmentVariable("VELK30_TEST_DISPLAY") != "1") {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("DISPLAY");
  }
  const char* path = std::getenv("PATH");
  ::setenv("PATH", (std::string(PROGRAM_FOLDER) + ":" + (path ? path : "")).c_str(), 1);
  testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
