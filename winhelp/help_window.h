#pragma once
// The help viewer's window: the topics in a text browser, a toolbar with
// Contents, Index, Back and Forward, and the keyword index in a side panel
// whose filter line narrows the list as the user types.
#include "help_file.h"

#include <QMainWindow>

#include <memory>

class QAction;
class QDockWidget;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QTextBrowser;

namespace winhelp {

class HelpWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit HelpWindow(std::unique_ptr<HelpFile> help, QWidget* parent = nullptr);

  QTextBrowser* browser() const { return browser_; }
  QLineEdit* indexFilter() const { return filter_; }
  QListWidget* indexList() const { return list_; }
  const HelpFile& helpFile() const { return *help_; }

  void showContents();
  void showIndex();
  void showTopic(const QString& target);

 private:
  void placeOnScreen();
  void buildToolBar();
  void buildIndex();
  void filterIndex(const QString& text);
  void openIndexEntry(QListWidgetItem* item);

  std::unique_ptr<HelpFile> help_;
  QTextBrowser* browser_;
  QDockWidget* indexDock_ = nullptr;
  QLineEdit* filter_ = nullptr;
  QListWidget* list_ = nullptr;
};

// Runs the viewer on the arguments of its command line ("winhelp FILE.HLP"):
// shows the help file and returns the application's exit code, or shows why
// it cannot and returns 1 (2 when no file was named).
int Run(const QStringList& arguments);

}  // namespace winhelp
