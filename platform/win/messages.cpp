// The message queue as the runner's wait uses it, and the cursor.
//
// The old wait polled the queue without pause. Here a pass that finds no
// message blocks in Qt's event dispatcher until an event arrives, the watched
// directory changes (inotify, through QFileSystemWatcher), or a short backstop
// timer fires, so a job that runs for minutes costs next to no CPU.
#include "win.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QFileSystemWatcher>
#include <QTimer>

namespace {

// Wakes a blocked wait even when no event and no change arrive, so that a
// change the watcher cannot see (a network file system) is still noticed.
constexpr int kBackstopMs = 250;

bool g_jobRunning = false;

QAbstractEventDispatcher* Dispatcher() { return QAbstractEventDispatcher::instance(); }

// One watcher, kept for the process, pointed at the directory being waited on.
QFileSystemWatcher& Watcher() {
  static QFileSystemWatcher* watcher = new QFileSystemWatcher(qApp);
  return *watcher;
}

void Watch(const QString& directory) {
  QFileSystemWatcher& watcher = Watcher();
  const QStringList watched = watcher.directories();
  if (watched.size() == 1 && watched.front() == directory) return;
  if (!watched.isEmpty()) watcher.removePaths(watched);
  watcher.addPath(directory);
}

QTimer& Backstop() {
  static QTimer* timer = [] {
    auto* t = new QTimer(qApp);
    t->setSingleShot(true);
    t->setInterval(kBackstopMs);
    return t;
  }();
  return *timer;
}

}  // namespace

bool DispatchWaitingMessages() {
  QAbstractEventDispatcher* dispatcher = Dispatcher();
  return dispatcher && dispatcher->processEvents(QEventLoop::AllEvents);
}

void WaitMessage(const std::string& directory) {
  QAbstractEventDispatcher* dispatcher = Dispatcher();
  if (!dispatcher) return;
  Watch(QString::fromStdString(directory));
  Backstop().start();
  dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void BeginWaitCursor() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()))
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void EndWaitCursor() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) && QApplication::overrideCursor())
    QApplication::restoreOverrideCursor();
}

namespace win {
bool IsJobRunning() { return g_jobRunning; }
void SetJobRunning(bool running) { g_jobRunning = running; }
}  // namespace win

void win::CallEvery(int milliseconds, std::function<bool()> tick) {
  auto* timer = new QTimer(QCoreApplication::instance());
  timer->setInterval(milliseconds);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, tick = std::move(tick)] {
    if (tick()) return;
    timer->stop();
    timer->deleteLater();
  });
  timer->start();
}
