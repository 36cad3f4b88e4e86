#include "shell.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMimeData>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace {

// The request a later start sends, and the one-byte answer that it was taken.
const QString kRequest = QStringLiteral("velk30 open");
constexpr char kTaken = 'y';
// How long a later start tries to reach the first one, which may still be
// starting up or busy for a moment.
constexpr int kHandOverMs = 15000;

struct Instance {
  int lockFd = -1;
  QLocalServer* server = nullptr;
  std::vector<std::string> waiting;  // requests that came before a handler
  std::function<void(const std::string&)> handler;
};

Instance& TheInstance() {
  static Instance instance;
  return instance;
}

QWidget* AsWidget(HWND window) { return reinterpret_cast<QWidget*>(window); }

// "<runtime dir>/velk30-<hash of the settings file>", or empty without a
// runtime directory.
QString InstancePath(const std::string& settingsFile) {
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (runtime.isEmpty() || !QFileInfo(runtime).isDir()) return {};
  const QString key =
      QDir::cleanPath(QFileInfo(QString::fromStdString(settingsFile)).absoluteFilePath());
  const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256);
  return runtime + QStringLiteral("/velk30-") + QString::fromLatin1(hash.toHex().left(16));
}

// The lock lives in the settings folder itself, whatever runtime directory
// each start has: "<folder>/.<settings file>.lock".
QString LockPath(const std::string& settingsFile) {
  const QFileInfo settings(QString::fromStdString(settingsFile));
  return settings.absolutePath() + QStringLiteral("/.") + settings.fileName() +
         QStringLiteral(".lock");
}

bool TakeLock(const QString& path) {
  Instance& instance = TheInstance();
  if (instance.lockFd < 0) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    instance.lockFd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (instance.lockFd < 0) return false;
  }
  return ::flock(instance.lockFd, LOCK_EX | LOCK_NB) == 0;
}

// The holder of the lock writes where it serves later starts into the lock
// file; a later start, whose own runtime directory may differ, reads it.
void RecordServer(const QString& server) {
  const int fd = TheInstance().lockFd;
  const QByteArray bytes = QFile::encodeName(server);
  if (::ftruncate(fd, 0) == 0)
    (void)!::pwrite(fd, bytes.constData(), static_cast<size_t>(bytes.size()), 0);
}

QString RecordedServer() {
  const int fd = TheInstance().lockFd;
  char bytes[4096];
  const ssize_t n = fd < 0 ? -1 : ::pread(fd, bytes, sizeof bytes, 0);
  return n > 0 ? QFile::decodeName(QByteArray(bytes, static_cast<int>(n))) : QString();
}

void CloseLock() {
  Instance& instance = TheInstance();
  if (instance.lockFd >= 0) ::close(instance.lockFd);
  instance.lockFd = -1;
}

void Deliver(const std::string& file) {
  Instance& instance = TheInstance();
  if (!instance.handler) {
    instance.waiting.push_back(file);
    return;
  }
  shell::PostTask([file] {
    if (TheInstance().handler) TheInstance().handler(file);
  });
}

void Answer(QLocalSocket* socket) {
  QDataStream in(socket);
  in.startTransaction();
  QString request, file;
  in >> request >> file;
  if (!in.commitTransaction()) return;  // the rest is still on its way
  if (request != kRequest) {
    socket->abort();
    return;
  }
  socket->putChar(kTaken);
  socket->flush();
  socket->disconnectFromServer();
  Deliver(file.toStdString());
}

void Listen(const QString& path) {
  auto* server = new QLocalServer(qApp);
  server->setSocketOptions(QLocalServer::UserAccessOption);
  QLocalServer::removeServer(path);  // left by an instance that crashed; the lock is ours
  if (!server->listen(path)) {
    std::fprintf(stderr, "velk30: later starts cannot reach this one: %s\n",
                 qPrintable(server->errorString()));
    delete server;
    return;
  }
  QObject::connect(server, &QLocalServer::newConnection, server, [server] {
    while (QLocalSocket* socket = server->nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] { Answer(socket); });
    }
  });
  TheInstance().server = server;
}

// One attempt to hand `file` to the running instance: true once it
// answered; false when it could not be reached.
bool HandOver(const QString& path, const QString& file, const QDeadlineTimer& deadline) {
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(std::min<qint64>(1000, deadline.remainingTime()))) return false;
  QDataStream out(&socket);
  out << kRequest << file;
  char answer = 0;
  while (!deadline.hasExpired() && socket.state() == QLocalSocket::ConnectedState &&
         socket.bytesAvailable() == 0)
    socket.waitForReadyRead(static_cast<int>(std::min<qint64>(500, deadline.remainingTime())));
  return socket.getChar(&answer) && answer == kTaken;
}

// Files among what is dragged: local files only.
QStringList LocalFiles(const QMimeData* data) {
  QStringList files;
  if (!data) return files;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) files << url.toLocalFile();
  return files;
}

class DropTarget : public QObject {
 public:
  DropTarget(QWidget* window, std::function<void(const std::string&)> handler)
      : QObject(window), handler_(std::move(handler)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (LocalFiles(drag->mimeData()).isEmpty()) return false;
        drag->acceptProposedAction();
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList files = LocalFiles(drop->mimeData());
        if (files.isEmpty()) return false;
        drop->acceptProposedAction();
        for (const QString& file : files) {
          shell::PostTask([handler = handler_, path = file.toStdString()] { handler(path); });
        }
        return true;
      }
      default: return QObject::eventFilter(watched, event);
    }
  }

 private:
  std::function<void(const std::string&)> handler_;
};

class ShownWatcher : public QObject {
 public:
  std::function<void(HWND)> hook;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && hook) {
      auto* widget = qobject_cast<QWidget*>(watched);
      if (widget && widget->isWindow()) hook(reinterpret_cast<HWND>(widget));
    }
    return false;
  }
};

ShownWatcher*& Watcher() {
  static ShownWatcher* watcher = nullptr;
  return watcher;
}

}  // namespace

namespace shell {

Start ClaimInstance(const std::string& settingsFile, const std::string& file) {
  const QString path = InstancePath(settingsFile);
  const QString lock = LockPath(settingsFile);
  const QDeadlineTimer deadline(kHandOverMs);
  do {
    if (TakeLock(lock)) {
      if (!path.isEmpty()) Listen(path);
      RecordServer(TheInstance().server ? path : QString());
      return Start::kFirst;
    }
    if (TheInstance().lockFd < 0) return Start::kAlone;
    const QString server = RecordedServer();
    if (!server.isEmpty() && HandOver(server, QString::fromStdString(file), deadline)) {
      CloseLock();
      return Start::kHandedOver;
    }
    QThread::msleep(100);  // the first one is still starting, or just ended
  } while (!deadline.hasExpired());
  CloseLock();
  return Start::kNoAnswer;
}

void ServeLaterStarts(std::function<void(const std::string& file)> handler) {
  Instance& instance = TheInstance();
  instance.handler = std::move(handler);
  std::vector<std::string> waiting;
  waiting.swap(instance.waiting);
  for (const std::string& file : waiting) Deliver(file);
}

void ReleaseInstance() {
  Instance& instance = TheInstance();
  instance.handler = nullptr;
  instance.waiting.clear();
  delete instance.server;  // closes the socket and removes its file
  instance.server = nullptr;
  if (instance.lockFd >= 0 && ::flock(instance.lockFd, LOCK_EX | LOCK_NB) == 0)
    RecordServer(QString());
  CloseLock();
}

void BringToFront(HWND window) {
  QWidget* widget = AsWidget(window);
  if (!widget) return;
  widget = widget->window();
  if (widget->isMinimized()) widget->setWindowState(widget->windowState() & ~Qt::WindowMinimized);
  widget->show();
  widget->raise();
  widget->activateWindow();
  if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != widget) {
    modal->raise();
    modal->activateWindow();
  }
}

void DragAcceptFiles(HWND window, std::function<void(const std::string& path)> handler) {
  QWidget* widget = AsWidget(window);
  if (!widget) return;
  widget->setAcceptDrops(true);
  widget->installEventFilter(new DropTarget(widget, std::move(handler)));
}

std::function<void(HWND window)> SetWindowShownHook(std::function<void(HWND window)> hook) {
  ShownWatcher*& watcher = Watcher();
  std::function<void(HWND)> previous = watcher ? watcher->hook : nullptr;
  if (!hook) {
    if (watcher) qApp->removeEventFilter(watcher);
    delete watcher;
    watcher = nullptr;
    return previous;
  }
  if (!watcher) {
    watcher = new ShownWatcher;
    qApp->installEventFilter(watcher);
  }
  watcher->hook = std::move(hook);
  return previous;
}

void PostTask(std::function<void()> task, int delayMs) {
  QTimer::singleShot(delayMs, qApp, std::move(task));
}

}  // namespace shell
