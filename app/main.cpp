#include "app/velk30.h"

#include <cstdio>
#include <cstring>

// velk30 [FILE]: the file, when given, is opened as a file handed over by
// the desktop (TMainWindow::OpenFile).
int main(int argc, char** argv) {
  const bool help =
      argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
  if (argc > 2 || help || (argc == 2 && argv[1][0] == '-')) {
    std::fprintf(help ? stdout : stderr,
                 "usage: velk30 [FILE]\n"
                 "Starts Tavrin, or brings the one already running forward; FILE, when given,\n"
                 "opens in the dialog that fits it (a name starting with - as ./NAME).\n");
    return help ? 0 : 2;
  }
  return RunWinMain(argc, argv, WinMain);
}
