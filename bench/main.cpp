/*
 * Collects named benchmark functions and runs them in registration order under one QApplication:
 * all of them without arguments, otherwise those whose name equals an argument.
 */
#include "bench.h"

#include <QApplication>

#include <unistd.h>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// The function-local static is built on first use, so Register also works during static
// initialization, before main.
std::vector<std::pair<const char*, bench::Function>>& Benchmarks() {
  static std::vector<std::pair<const char*, bench::Function>> all;
  return all;
}

}  // namespace

namespace bench {

bool Register(const char* name, Function function) {
  Benchmarks().emplace_back(name, function);
  return true;
}

std::string ProgramFolder() { return QCoreApplication::applicationDirPath().toStdString(); }

}  // namespace bench

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  for (const auto& [name, function] : Benchmarks()) {
    bool wanted = argc < 2;
    for (int i = 1; i < argc; ++i) wanted = wanted || std::strcmp(argv[i], name) == 0;
    if (wanted) function();
  }
  return 0;
}
