/*
 * Builds the help viewer's window around one opened help file and runs the event loop on it. The
 * Contents button, an index entry and the first page each become a URL made by the help file and
 * loaded by the text browser, which also holds the history behind Back and Forward. The index is
 * filled once; typing in the filter then hides or shows its rows. Run opens the help file first
 * and makes the window if that succeeds.
 */
#include "help_window.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>
#include <QTextBrowser>
#include <QToolBar>
#include <QVBoxLayout>

#include <cstdio>

namespace winhelp {

namespace {

// Item data slot that carries a keyword's target beside its visible text, written in buildIndex
// and read in openIndexEntry.
constexpr int kTargetRole = Qt::UserRole;

// One look for every topic, so the pages themselves stay plain HTML.
constexpr char kTopicStyle[] = R"(
  body { font-size: 10pt; }
  h1 { color: #1a3e78; font-size: 15pt; }
  h2 { color: #1a3e78; font-size: 12pt; margin-top: 14px; }
  h3 { font-size: 10pt; margin-top: 10px; }
  code, pre { font-family: monospace; color: #203040; }
  pre { background-color: #f0f2f5; }
  table { border-collapse: collapse; }
  th { background-color: #dde3ec; text-align: left; }
  td, th { padding: 2px 6px; }
  a { color: #1c58b0; }
  p.note { background-color: #fff6d5; }
)";

}  // namespace

// Takes ownership of the help file, which must not be null. The order matters: the toolbar
// connects to browser_, and the title can be read once showContents has loaded the page.
HelpWindow::HelpWindow(std::unique_ptr<HelpFile> help, QWidget* parent)
    : QMainWindow(parent), help_(std::move(help)), browser_(new QTextBrowser(this)) {
  // Must precede the first load, since a default style sheet does not restyle text already in the
  // document.
  browser_->document()->setDefaultStyleSheet(kTopicStyle);
  browser_->setOpenExternalLinks(true);
  browser_->setAccessibleName("Help topic");
  setCentralWidget(browser_);
  buildToolBar();
  buildIndex();
  showContents();
  // The title names the help file; the contents page's title says what it is.
  const QString title = browser_->documentTitle();
  setWindowTitle(title.isEmpty() ? help_->fileName() : title + " - " + help_->fileName());
  placeOnScreen();
}

// 720 by 560 pixels where the screen has room, in the middle of the
// screen's free area, its frame (the window manager's title bar) included.
void HelpWindow::placeOnScreen() {
  // With no screen to measure, the window gets its size and the position is left to the window
  // manager.
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) {
    resize(720, 560);
    return;
  }
  // On a free area of 1920 by 1040 the room is 1904 by 1000, so the window keeps 720 by 560,
  // counts as 736 by 600 with its frame, and moves 592 right and 220 down.
  const QMargins frame(8, 32, 8, 8);  // at most, before the window manager frames it
  const QRect available = screen->availableGeometry();
  const QSize room = available.size().shrunkBy(frame);
  resize(QSize(720, 560).boundedTo(room));
  const QSize whole = size().grownBy(frame);
  move(available.left() + (available.width() - whole.width()) / 2,
       available.top() + (available.height() - whole.height()) / 2);
}

void HelpWindow::buildToolBar() {
  QToolBar* bar = addToolBar("Navigation");
  bar->setObjectName("navigation");
  bar->setMovable(false);
  bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  QAction* contents = bar->addAction(style()->standardIcon(QStyle::SP_DirHomeIcon), "&Contents",
                                     this, &HelpWindow::showContents);
  contents->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Home));
  QAction* index = bar->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView),
                                  "&Index", this, &HelpWindow::showIndex);
  index->setShortcut(QKeySequence::Find);
  QAction* back = bar->addAction(style()->standardIcon(QStyle::SP_ArrowBack), "&Back", browser_,
                                 &QTextBrowser::backward);
  back->setShortcut(QKeySequence::Back);
  // There is no history yet; the browser's signal switches the button from here on.
  back->setEnabled(false);
  connect(browser_, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
  QAction* forward = bar->addAction(style()->standardIcon(QStyle::SP_ArrowForward), "&Forward",
                                    browser_, &QTextBrowser::forward);
  forward->setShortcut(QKeySequence::Forward);
  forward->setEnabled(false);
  connect(browser_, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);
}

// The layout hands the filter and the list to the panel, and the dock takes the panel, so Qt's
// parent chain frees them.
void HelpWindow::buildIndex() {
  auto* panel = new QWidget;
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(4, 4, 4, 4);
  filter_ = new QLineEdit;
  filter_->setPlaceholderText("Type a keyword");
  filter_->setAccessibleName("Index keyword");
  filter_->setClearButtonEnabled(true);
  list_ = new QListWidget;
  list_->setAccessibleName("Index");
  for (const Keyword& keyword : help_->keywords()) {
    auto* item = new QListWidgetItem(keyword.text, list_);
    item->setData(kTargetRole, keyword.target);
  }
  layout->addWidget(filter_);
  layout->addWidget(list_);
  connect(filter_, &QLineEdit::textChanged, this, &HelpWindow::filterIndex);
  // Enter relies on the current item that filterIndex chose, which may be null.
  connect(filter_, &QLineEdit::returnPressed, this,
          [this] { openIndexEntry(list_->currentItem()); });
  connect(list_, &QListWidget::itemActivated, this, &HelpWindow::openIndexEntry);

  indexDock_ = new QDockWidget("Index", this);
  indexDock_->setObjectName("index");
  indexDock_->setFeatures(QDockWidget::DockWidgetClosable);
  indexDock_->setWidget(panel);
  addDockWidget(Qt::LeftDockWidgetArea, indexDock_);
  filterIndex(QString());
}

// Shows the keywords that contain the typed text and selects the first
// one that begins with it, so Enter opens the likeliest topic.
void HelpWindow::filterIndex(const QString& text) {
  // For "key", the rows "Public key" and "Key ring" both stay, and "Key ring" is selected although
  // it comes second.
  const QString wanted = text.trimmed();
  QListWidgetItem* best = nullptr;
  QListWidgetItem* firstShown = nullptr;
  for (int row = 0; row < list_->count(); ++row) {
    QListWidgetItem* item = list_->item(row);
    const bool shown = item->text().contains(wanted, Qt::CaseInsensitive);
    item->setHidden(!shown);
    if (!shown) continue;
    if (!firstShown) firstShown = item;
    if (!best && item->text().startsWith(wanted, Qt::CaseInsensitive)) best = item;
  }
  // Without a match at the start, the first visible row is taken; with no visible row, null clears
  // the selection.
  list_->setCurrentItem(best ? best : firstShown);
}

// Does nothing for a null or hidden item, so Enter on an empty result keeps the current topic.
void HelpWindow::openIndexEntry(QListWidgetItem* item) {
  if (item && !item->isHidden()) showTopic(item->data(kTargetRole).toString());
}

void HelpWindow::showContents() { browser_->setSource(help_->contentsUrl()); }

void HelpWindow::showIndex() {
  // The user can close the panel, so it is shown before the filter takes the focus.
  indexDock_->show();
  filter_->setFocus();
  filter_->selectAll();
}

void HelpWindow::showTopic(const QString& target) { browser_->setSource(help_->topicUrl(target)); }

int Run(const QStringList& arguments) {
  // Gives an empty name instead of failing when no argument was passed.
  const QString name = arguments.value(1);
  QString error;
  std::unique_ptr<HelpFile> help = HelpFile::Open(name, error);
  if (!help) {
    std::fprintf(stderr, "winhelp: %s\n", qPrintable(error));
    QMessageBox::critical(nullptr, "Help", error);
    return name.trimmed().isEmpty() ? 2 : 1;
  }
  HelpWindow window(std::move(help));
  window.show();
  return QApplication::exec();
}

}  // namespace winhelp
