/*
 * Runs a message-driven window framework on Qt widgets. RunWinMain makes the Qt application and
 * calls the program, whose TApplication::Run makes the main window and stays in Qt's event loop
 * until that window is destroyed. Qt signals and events become Command and Dispatch calls, which
 * look up the handler a window has bound to that number. A TWindow and its widget point at each
 * other and either may go first, so the widget's destroyed signal and the TWindow destructor
 * together settle who deletes what.
 */
#include "owl.h"

#include "controls.h"
#include "platform/wndclass/wndclass.h"
#include "resource.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QShortcut>
#include <QWidget>

namespace {

// Returns a reference, so the same function serves to set and to read the hook. The static is made
// on first use, and an empty hook is skipped by its caller.
std::function<void()>& CommandRefusedHook() {
  static std::function<void()> hook;
  return hook;
}

// A command or a close that arrives while a PGP job runs is refused.
bool RefusedWhileJobRuns() {
  if (!win::IsJobRunning()) return false;
  if (CommandRefusedHook()) CommandRefusedHook()();
  return true;
}

// The Qt side of a plain TWindow: forwards close requests and size changes
// to the framework object and keeps a menu bar above its client area.
class FrameWidget : public QWidget {
 public:
  FrameWidget(TWindow& owner, QWidget* parent) : QWidget(parent), owner_(owner) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    // CanClose is not asked while a job runs, so a window does not put a question to the user for
    // a close that is refused anyway.
    if (RefusedWhileJobRuns() || !owner_.CanClose()) {
      event->ignore();
      return;
    }
    event->accept();
    // Accepting the event would only hide the widget. Deleting it later lets this handler return
    // first, and its destroyed signal then tells the TWindow.
    deleteLater();
  }
  // A top-level window's place (its frame's corner) is kept in Attr, so
  // that the program can open it there again.
  void moveEvent(QMoveEvent*) override {
    if (isWindow()) {
      owner_.Attr.x = x();
      owner_.Attr.y = y();
    }
  }
  void resizeEvent(QResizeEvent*) override {
    // No layout manages the menu bar, so its width has to follow the window here.
    if (auto* bar = findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly))
      bar->setGeometry(0, 0, width(), bar->sizeHint().height());
    // A size of 400 by 300 gives (300 << 16) | 400 = 19661200.
    owner_.Dispatch(WM_SIZE, 0, (height() << 16) | (width() & 0xFFFF));
  }

 private:
  TWindow& owner_;
};

// An HWND here is the widget's own address, as Attach stores it.
QWidget* AsWidget(HWND window) { return reinterpret_cast<QWidget*>(window); }

// What a window manager adds around a window at most (a title bar above, a
// border elsewhere); before the window is shown its frame is not known yet.
constexpr QMargins kFrameAllowance(8, 32, 8, 8);

// The corner at which a top-level window of `size` with its frame lies whole
// within the available area of the screen holding `corner` (the primary one
// when none does), moved as little as possible.
QPoint WholeOnScreen(QPoint corner, QSize size) {
  const QScreen* screen = QGuiApplication::screenAt(corner);
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return corner;
  const QRect available = screen->availableGeometry();
  // Right and bottom are limited first, left and top last, so a window larger than the screen
  // keeps its top left corner in view. On a screen 1920 wide, a 400 wide window at x = 1800 has a
  // frame of 416 reaching 2215; it is moved to end at 1919 and so starts at 1504.
  QRect frame(corner, size.grownBy(kFrameAllowance));
  frame.moveRight(std::min(frame.right(), available.right()));
  frame.moveBottom(std::min(frame.bottom(), available.bottom()));
  frame.moveLeft(std::max(frame.left(), available.left()));
  frame.moveTop(std::max(frame.top(), available.top()));
  return frame.topLeft();
}

// Red is in the low byte: RGB(255, 128, 0) is 0x80FF and gives back 255, 128, 0.
QColor ColorOf(COLORREF color) {
  return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                static_cast<int>((color >> 16) & 0xFF));
}

// The pointer leaving an open menu, or the keyboard leaving the menu bar,
// highlights no item any more.
class MenuLeaveFilter : public QObject {
 public:
  MenuLeaveFilter(TWindow& window, QObject* parent) : QObject(parent), window_(window) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Leave || event->type() == QEvent::FocusOut)
      window_.Dispatch(WM_MENUSELECT, 0, 0);
    // False lets the event go on to the menu, which needs it for its own drawing and state.
    return false;
  }

 private:
  TWindow& window_;
};

void AddMenuItems(TWindow& window, QMenu& menu, const std::vector<MenuItem>& items) {
  for (const MenuItem& item : items) {
    if (item.separator) {
      menu.addSeparator();
      continue;
    }
    QAction* action = menu.addAction(QString::fromStdString(item.text));
    // The command is stored twice: as data for the highlight messages, and in the lambda below for
    // the click.
    action->setData(item.command);
    QObject::connect(action, &QAction::triggered,
                     [&window, command = item.command] { window.Command(command); });
  }
  QObject::connect(&menu, &QMenu::hovered, [&window](QAction* action) {
    window.Dispatch(WM_MENUSELECT, action->data().toInt(), 0);
  });
  // lParam 0xFFFF marks the menu as closed, while MenuLeaveFilter sends 0 for an open menu with
  // nothing highlighted.
  QObject::connect(&menu, &QMenu::aboutToHide,
                   [&window] { window.Dispatch(WM_MENUSELECT, 0, 0xFFFF); });
  menu.installEventFilter(new MenuLeaveFilter(window, &menu));
}

TModule& DefaultModule() {
  static TModule module("velk30");
  return module;
}

TModule* g_application = nullptr;

}  // namespace

// ---- TWindow -------------------------------------------------------------------

TWindow::TWindow(TWindow* parent, const std::string& title) : Parent(parent), Title(title) {}

TWindow::~TWindow() {
  controls_.clear();
  if (widget_) {
    // The destroyed handler from Attach would otherwise run during this delete and, for a window
    // made by MakeWindow, delete the object a second time.
    QObject::disconnect(widget_, &QObject::destroyed, nullptr, nullptr);
    delete widget_;
  }
}

QWidget* TWindow::MakeWidget(QWidget* parent) {
  auto* widget = new FrameWidget(*this, parent);
  if (parent) {
    // A child's position is relative to its parent, so it is not fitted to the screen.
    widget->setGeometry(Attr.x, Attr.y, Attr.w, Attr.h);
  } else {
    // A top-level window's position is its frame's: the window manager's
    // title bar lies within the screen, not above it.
    widget->resize(Attr.w, Attr.h);
    PlaceWholeOnScreen(widget, Attr.x, Attr.y);
  }
  WNDCLASS windowClass;
  // Virtual, so a derived window can choose its background and icon before the widget is first
  // shown.
  GetWindowClass(windowClass);
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, ColorOf(windowClass.hbrBackground));
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
  if (!windowClass.hIcon.empty()) widget->setWindowIcon(QIcon(LoadPicture(windowClass.hIcon)));
  return widget;
}

void TWindow::GetWindowClass(WNDCLASS& windowClass) { windowClass = WNDCLASS{}; }

void TWindow::Attach(QWidget* widget) {
  widget_ = widget;
  HWindow = reinterpret_cast<HWND>(widget);
  widget->setObjectName(QString::fromLatin1(GetClassName()));
  if (!Title.empty()) widget->setWindowTitle(QString::fromStdString(Title));
  // Covers the widget going first, by a close or with its parent. The pointers are cleared before
  // the delete, so the destructor finds no widget to delete again. Only windows from MakeWindow
  // delete themselves; others belong to whoever holds them.
  QObject::connect(widget, &QObject::destroyed, [this] {
    widget_ = nullptr;
    HWindow = nullptr;
    if (ownedByWindow_) delete this;
  });
}

bool TWindow::Create() {
  // A second call keeps the existing window and does not run SetupWindow again.
  if (widget_) return true;
  QWidget* widget = MakeWidget(Parent ? Parent->widget_ : nullptr);
  if (!widget) {
    Status = -5;
    return false;
  }
  // Attach comes before SetupWindow, because control objects and overrides look for the window
  // through this object.
  Attach(widget);
  SetupWindow();
  return true;
}

// A plain window cannot run modally. The -5 in Status is what makes ExecDialog report an error;
// the return value alone would not.
int TWindow::Execute() {
  Status = -5;
  return -1;
}

// An override has to call this one, or the control objects are never set up.
void TWindow::SetupWindow() {
  for (const auto& control : controls_) control->SetupWindow();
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

void TWindow::AssignMenu(const std::string& name) {
  if (!widget_) return;
  auto* bar = new QMenuBar(widget_);
  for (const MenuItem& entry : LoadMenu(name)) {
    QMenu* menu = bar->addMenu(QString::fromStdString(entry.text));
    menu->menuAction()->setData(entry.command);
    AddMenuItems(*this, *menu, entry.items);
  }
  QObject::connect(bar, &QMenuBar::hovered,
                   [this](QAction* action) { Dispatch(WM_MENUSELECT, action->data().toInt(), 0); });
  bar->installEventFilter(new MenuLeaveFilter(*this, bar));
  // Placed and shown by hand: the window may be visible already, in which case no resize need
  // follow and a new child stays hidden until shown.
  bar->setGeometry(0, 0, widget_->width(), bar->sizeHint().height());
  bar->show();
}

// Binding an ID again replaces its earlier handler.
void TWindow::BindCommand(int id, std::function<void(TMessage&)> handler) {
  commands_[id] = std::move(handler);
}

void TWindow::BindMessage(unsigned message, std::function<void(TMessage&)> handler) {
  messages_[message] = std::move(handler);
}

void TWindow::Command(int id, int notifyCode) {
  const auto handler = commands_.find(id);
  // The lookup comes first, so a command nobody handles does not set off the refusal notice.
  if (handler == commands_.end() || RefusedWhileJobRuns()) return;
  // The code goes into the high word of lParam: a notifyCode of 2 gives 0x20000.
  TMessage message{id, notifyCode, WM_COMMAND, id, static_cast<long>(notifyCode) << 16};
  handler->second(message);
}

// Not held back by a running job, so size changes and menu highlights still reach their handlers.
void TWindow::Dispatch(unsigned messageNumber, long wParam, long lParam) {
  const auto handler = messages_.find(messageNumber);
  if (handler == messages_.end()) return;
  TMessage message{0, 0, messageNumber, wParam, lParam};
  handler->second(message);
}

bool TWindow::CloseAllowed() { return !RefusedWhileJobRuns() && CanClose(); }

bool TWindow::CloseWindow() {
  if (!CloseAllowed()) return false;
  // Goes round closeEvent, hence the check above. The deferred delete lets a handler of this
  // window that asked for the close finish first.
  if (widget_) widget_->deleteLater();
  return true;
}

TModule* TWindow::GetModule() const { return ::GetModule(); }

void PlaceWholeOnScreen(QWidget* window, int x, int y) {
  window->move(WholeOnScreen(QPoint(x, y), window->size()));
}

// Unlike CloseWindow this does not ask CanClose; a null window is ignored.
void DestroyWindow(HWND window) {
  if (RefusedWhileJobRuns()) return;
  if (QWidget* widget = AsWidget(window)) widget->deleteLater();
}

void SetCommandRefusedHook(std::function<void()> hook) { CommandRefusedHook() = std::move(hook); }

// ---- TModule -------------------------------------------------------------------

TModule::TModule(const std::string& name) : Name(name) {}
TModule::~TModule() = default;

// Takes ownership, so the dialog must come from new. Its Status is copied before the delete and
// alone decides between the result and the error box, so a dialog may itself return -1 without
// one.
int TModule::ExecDialog(TWindow* dialog) {
  if (!dialog) return -1;
  const int result = dialog->Execute();
  const int status = dialog->Status;
  delete dialog;
  if (status == 0) return result;
  Error(status);
  return -1;
}

TWindow* TModule::MakeWindow(TWindow* window) {
  if (!window) return nullptr;
  if (!window->Create()) {
    // An override of Create may fail without setting Status; Error then still gets a code other
    // than 0.
    const int status = window->Status != 0 ? window->Status : -5;
    delete window;
    Error(status);
    return nullptr;
  }
  // Set only once Create has succeeded; until then the failure path above does the deleting.
  window->ownedByWindow_ = true;
  return window;
}

void TModule::Error(int status) {
  const std::string text =
      "Error received: error code = " + std::to_string(status) + "\nOK to proceed ?";
  if (MessageBox(nullptr, text, Name, MB_YESNO | MB_ICONSTOP) != IDNO) return;
  // exit has no effect before the event loop runs, so the code is also kept in Status, which Run
  // checks before entering the loop and prefers on return.
  if (auto* application = dynamic_cast<TApplication*>(this)) application->Status = status;
  QCoreApplication::exit(status);
}

TModule* GetModule() { return g_application ? g_application : &DefaultModule(); }

// ---- TApplication --------------------------------------------------------------

TApplication::TApplication(const std::string& name, HINSTANCE instance, HINSTANCE prevInstance,
                           const std::string& cmdLine, int cmdShow)
    : TModule(name),
      hInstance(instance),
      hPrevInstance(prevInstance),
      lpCmdLine(cmdLine),
      nCmdShow(cmdShow) {
  g_application = this;
}

TApplication::~TApplication() {
  // The main window goes while g_application is still set, so code run by its destructor still
  // gets this object from GetModule.
  MainWindow.reset();
  if (g_application == this) g_application = nullptr;
}

void TApplication::InitMainWindow() { MainWindow = std::make_unique<TWindow>(nullptr, Name); }

void TApplication::InitInstance() {
  InitMainWindow();
  if (!MainWindow || !MainWindow->Create()) {
    // A code already set, for instance by Error, is kept.
    if (Status == 0) Status = -1;
    return;
  }
  MainWindow->Show(nCmdShow);
}

void TApplication::SetAccelerators(const std::map<std::string, int>& table) {
  // Does nothing before the main window has been created, so it belongs after InitInstance of this
  // class.
  if (!MainWindow || !MainWindow->Widget()) return;
  TWindow* window = MainWindow.get();
  for (const auto& [keys, command] : table) {
    auto* shortcut = new QShortcut(QKeySequence(QString::fromStdString(keys)), window->Widget());
    // The keys work wherever the focus is in the window. They go through Command, so a running job
    // refuses them like a menu click.
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated,
                     [window, command = command] { window->Command(command); });
  }
}

int TApplication::Run() {
  InitInstance();
  if (Status != 0 || !MainWindow || !MainWindow->Widget()) return Status;
  // The loop ends when the main window is gone, by Exit or by its Close.
  QObject::connect(MainWindow->Widget(), &QObject::destroyed, qApp, [] { QApplication::quit(); });
  // Closing the last visible window must not end the loop, since the main window may only be
  // hidden; its destruction alone is the signal to quit.
  QApplication::setQuitOnLastWindowClosed(false);
  const int loopStatus = QApplication::exec();
  return Status != 0 ? Status : loopStatus;
}

int RunWinMain(int argc, char** argv, WinMainFunction winMain) {
  // Made before any widget and kept until winMain has returned. It takes Qt's own options out of
  // argc and argv, so the command line below holds only the rest.
  QApplication application(argc, argv);
  std::string cmdLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) cmdLine += ' ';
    cmdLine += argv[i];
  }
  return winMain(1, 0, cmdLine, SW_SHOWNORMAL);
}
