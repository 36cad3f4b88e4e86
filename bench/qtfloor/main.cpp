// A minimal Qt 6 Widgets program: a main window with a menu bar and a list.
#include <QApplication>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Qt floor"));
  QMenu* file = window.menuBar()->addMenu(QStringLiteral("&File"));
  file->addAction(QStringLiteral("E&xit"), &application, &QApplication::quit);
  auto* list = new QListWidget(&window);
  for (int i = 1; i <= 12; ++i) list->addItem(QStringLiteral("Item %1").arg(i));
  window.setCentralWidget(list);
  window.resize(625, 350);
  window.show();
  return QApplication::exec();
}
