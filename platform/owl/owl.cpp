#include "owl.h"

#include <QApplication>
#include <QCloseEvent>
#include <QShortcut>
#include <QWidget>

namespace {

// The Qt side of a TWindow: forwards close requests to the framework object.
class FrameWidget : public QWidget {
 public:
  explicit FrameWidget(TWindow& owner, QWidget* parent) : QWidget(parent), owner_(owner) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (owner_.CanClose()) {
      event->accept();
    } else {
      event->ignore();
    }
  }

 private:
  TWindow& owner_;
};

QWidget* AsWidget(HWND window) { return reinterpret_cast<QWidget*>(window); }

}  // namespace

TWindow::TWindow(TWindow* parent, const std::string& title) : Parent(parent), Title(title) {}

TWindow::~TWindow() {
  if (widget_) {
    widget_->disconnect();
    delete widget_;
  }
}

bool TWindow::Create() {
  if (widget_) return true;
  widget_ = new FrameWidget(*this, Parent ? Parent->widget_ : nullptr);
  widget_->setObjectName(QString::fromLatin1(GetClassName()));
  widget_->setWindowTitle(QString::fromStdString(Title));
  widget_->setGeometry(Attr.x, Attr.y, Attr.w, Attr.h);
  widget_->setAttribute(Qt::WA_DeleteOnClose, false);
  QObject::connect(widget_, &QObject::destroyed, [this] {
    widget_ = nullptr;
    HWindow = nullptr;
  });
  HWindow = reinterpret_cast<HWND>(widget_);
  SetupWindow();
  return true;
}

void TWindow::Show(int cmdShow) {
  if (!widget_) return;
  switch (cmdShow) {
    case SW_HIDE: widget_->hide(); break;
    case SW_SHOWMINIMIZED: widget_->showMinimized(); break;
    case SW_SHOWMAXIMIZED: widget_->showMaximized(); break;
    default: widget_->show(); break;
  }
}

void TWindow::BindCommand(int id, std::function<void(TMessage&)> handler) {
  commands_[id] = std::move(handler);
}

void TWindow::Command(int id, int notifyCode) {
  const auto handler = commands_.find(id);
  if (handler == commands_.end()) return;
  TMessage message{id, notifyCode};
  handler->second(message);
}

bool TWindow::CloseWindow() {
  if (!CanClose()) return false;
  if (widget_) widget_->deleteLater();
  return true;
}

void DestroyWindow(HWND window) {
  if (QWidget* widget = AsWidget(window)) widget->deleteLater();
}

TApplication::TApplication(const std::string& name, HINSTANCE instance,
                           HINSTANCE prevInstance, const std::string& cmdLine, int cmdShow)
    : Name(name), hInstance(instance), hPrevInstance(prevInstance), lpCmdLine(cmdLine),
      nCmdShow(cmdShow) {}

TApplication::~TApplication() = default;

void TApplication::InitMainWindow() { MainWindow = std::make_unique<TWindow>(nullptr, Name); }

void TApplication::InitInstance() {
  InitMainWindow();
  if (!MainWindow || !MainWindow->Create()) {
    Status = -1;
    return;
  }
  MainWindow->Show(nCmdShow);
}

void TApplication::SetAccelerators(const std::map<std::string, int>& table) {
  if (!MainWindow || !MainWindow->widget_) return;
  TWindow* window = MainWindow.get();
  for (const auto& [keys, command] : table) {
    auto* shortcut = new QShortcut(QKeySequence(QString::fromStdString(keys)), window->widget_);
    shortcut->setContext(Qt::ApplicationShortcut);
    QObject::connect(shortcut, &QShortcut::activated,
                     [window, command = command] { window->Command(command); });
  }
}

int TApplication::Run() {
  InitInstance();
  if (Status != 0 || !MainWindow || !MainWindow->widget_) return Status;
  // The loop ends when the main window is gone, by Exit or by its Close.
  QObject::connect(MainWindow->widget_, &QObject::destroyed, qApp, [] { QApplication::quit(); });
  QApplication::setQuitOnLastWindowClosed(false);
  QObject::connect(qApp, &QApplication::lastWindowClosed, MainWindow->widget_, [this] {
    if (MainWindow->widget_ && !MainWindow->widget_->isVisible()) MainWindow->widget_->deleteLater();
  });
  const int loopStatus = QApplication::exec();
  return Status != 0 ? Status : loopStatus;
}

int RunWinMain(int argc, char** argv, WinMainFunction winMain) {
  QApplication application(argc, argv);
  std::string cmdLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) cmdLine += ' ';
    cmdLine += argv[i];
  }
  return winMain(1, 0, cmdLine, SW_SHOWNORMAL);
}
