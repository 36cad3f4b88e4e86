// winhelp: velk30's help viewer. "winhelp TAVRIN.HLP" shows the user's
// guide, "winhelp VELK.HLP" the PGP reference.
#include "help_window.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("winhelp");
  return winhelp::Run(QApplication::arguments());
}
