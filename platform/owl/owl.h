// The application and window framework the program is written against:
// TApplication with its run loop, TWindow, the module's ExecDialog and
// MakeWindow, and the control objects (controls.h), on Qt Widgets.
//
// Commands reach a window as TMessage{id, notifyCode}: a click has the code
// 0. While a PGP job runs (win::IsJobRunning) the framework refuses every
// command and every close request: the handler that started the job is
// still on the stack, and a second job or a closed window under it would
// pull the ground from under it. Windows still repaint and move meanwhile.
#pragma once

#include "platform/win/win.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QWidget;
class TApplication;
class TControl;
class TModule;

// Window messages that handlers can be bound to.
enum : unsigned {
  WM_SIZE = 0x0005,  // lParam: width in the low word, height in the high word
  WM_CLOSE = 0x0010,
  WM_COMMAND = 0x0111,
  WM_MENUSELECT = 0x011F,  // wParam: the highlighted item's command; lParam 0xFFFF: menu closed
};

// A message as handlers receive it. For WM_COMMAND: the ID and the
// notification code (0 for a click).
struct TMessage {
  int id = 0;
  int notifyCode = 0;
  unsigned message = WM_COMMAND;
  long wParam = 0;
  long lParam = 0;
};

using COLORREF = std::uint32_t;
constexpr COLORREF RGB(int red, int green, int blue) {
  return static_cast<COLORREF>(red | (green << 8) | (blue << 16));
}

// What the framework registers for a window class.
struct WNDCLASS {
  COLORREF hbrBackground = RGB(255, 255, 255);
  std::string hIcon;  // icon resource name ("SAFE.ICO"); empty for the default
};

class TWindow {
 public:
  struct Attributes {
    int x = 0, y = 0, w = 400, h = 300;
  };

  TWindow(TWindow* parent, const std::string& title);
  virtual ~TWindow();
  TWindow(const TWindow&) = delete;
  TWindow& operator=(const TWindow&) = delete;

  // Creates the window (SetupWindow runs then); false when it cannot be made.
  virtual bool Create();
  // Runs the window modally; the end value, or -1 when it cannot be shown.
  virtual int Execute();
  void Show(int cmdShow);
  // Runs the handler bound to command `id`, as a menu, an accelerator or a
  // control does. Refused while a PGP job runs.
  void Command(int id, int notifyCode = 0);
  // Runs the handler bound to window message `message`.
  void Dispatch(unsigned message, long wParam = 0, long lParam = 0);
  // Closes the window as the framework does; false when refused.
  virtual bool CloseWindow();

  // The base creates the windows of the control objects.
  virtual void SetupWindow();
  virtual bool CanClose() { return true; }
  virtual const char* GetClassName() { return "OWLWindow"; }
  virtual void GetWindowClass(WNDCLASS& windowClass);
  // Attaches menu resource `name` to the window.
  void AssignMenu(const std::string& name);

  TModule* GetModule() const;
  QWidget* Widget() const { return widget_; }

  HWND HWindow = nullptr;
  TWindow* Parent;
  std::string Title;
  Attributes Attr;
  // -5 when the window could not be made or shown.
  int Status = 0;

 protected:
  void BindCommand(int id, std::function<void(TMessage&)> handler);
  void BindMessage(unsigned message, std::function<void(TMessage&)> handler);
  // Makes this object's Qt window; the default is a plain framework window.
  virtual QWidget* MakeWidget(QWidget* parent);
  // Adopts `widget` as this object's window (HWindow follows it).
  void Attach(QWidget* widget);
  // False, after saying why, while a PGP job runs; else what CanClose says.
  bool CloseAllowed();

 private:
  friend class TControl;
  friend class TModule;
  std::map<int, std::function<void(TMessage&)>> commands_;
  std::map<unsigned, std::function<void(TMessage&)>> messages_;
  std::vector<std::unique_ptr<TControl>> controls_;
  QWidget* widget_ = nullptr;
  bool ownedByWindow_ = false;  // made by MakeWindow: deleted with its window
};

// Moves top-level `window` so that its frame's corner is at x, y, or as
// near to it as the whole window, title bar included, lies on the screen.
void PlaceWholeOnScreen(QWidget* window, int x, int y);

// Destroys a window made by the framework; destroying the application's main
// window ends its run loop. Refused while a PGP job runs.
void DestroyWindow(HWND window);

// The framework's module: runs dialogs and makes windows for the program.
class TModule {
 public:
  explicit TModule(const std::string& name);
  virtual ~TModule();
  TModule(const TModule&) = delete;
  TModule& operator=(const TModule&) = delete;

  // Runs `dialog` modally, deletes it and returns its end value; a dialog
  // that cannot be shown is reported with Error and gives -1.
  int ExecDialog(TWindow* dialog);
  // Creates `window` as a modeless window owned by the framework (deleted
  // with its window); null, with the window deleted and the failure
  // reported, when it cannot be made.
  TWindow* MakeWindow(TWindow* window);
  // The framework's error box: "Error received: error code = N\nOK to
  // proceed ?" with Yes and No; No ends the program.
  void Error(int status);

  std::string Name;
};

// The module of the running program: the application object, or a module
// named "velk30" before there is one.
TModule* GetModule();

class TApplication : public TModule {
 public:
  TApplication(const std::string& name, HINSTANCE instance, HINSTANCE prevInstance,
               const std::string& cmdLine, int cmdShow);
  ~TApplication() override;

  // Initialises the instance, then runs the message loop until the main
  // window is gone; returns Status.
  int Run();

  virtual void InitMainWindow();
  // Makes and shows the main window; derived classes call it first.
  virtual void InitInstance();

  // Installs the accelerator table: each key sequence gives a command of the
  // main window. Keys are written as Qt reads them ("Alt+F4").
  void SetAccelerators(const std::map<std::string, int>& table);

  HINSTANCE hInstance;
  HINSTANCE hPrevInstance;
  std::string lpCmdLine;
  int nCmdShow;
  int Status = 0;
  std::unique_ptr<TWindow> MainWindow;
};

// Called when a command or a close is refused because a PGP job runs; the
// view runtime uses it to say so in the status line.
void SetCommandRefusedHook(std::function<void()> hook);

// Entry point glue: makes the Qt application object and calls the program's
// WinMain with the instance handle, no previous instance, the command line
// and SW_SHOWNORMAL.
using WinMainFunction = int (*)(HINSTANCE, HINSTANCE, const std::string&, int);
int RunWinMain(int argc, char** argv, WinMainFunction winMain);
