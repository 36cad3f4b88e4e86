// The application and window framework the program is written against:
// TApplication with its run loop and TWindow, on Qt Widgets.
#pragma once

#include "platform/win/win.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

class QWidget;

// A message as handlers receive it: for WM_COMMAND the ID and the
// notification code (0 for a click).
struct TMessage {
  int id = 0;
  int notifyCode = 0;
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

  // Creates the window (SetupWindow runs then) and shows it as `cmdShow` asks.
  bool Create();
  void Show(int cmdShow);
  // Runs the handler bound to command `id`, as a menu, an accelerator or a
  // control does.
  void Command(int id, int notifyCode = 0);
  // Closes the window as the framework does; false when CanClose refused.
  bool CloseWindow();

  virtual void SetupWindow() {}
  virtual bool CanClose() { return true; }
  virtual const char* GetClassName() { return "OWLWindow"; }

  HWND HWindow = nullptr;
  TWindow* Parent;
  std::string Title;
  Attributes Attr;

 protected:
  void BindCommand(int id, std::function<void(TMessage&)> handler);
  QWidget* Widget() const { return widget_; }

 private:
  friend class TApplication;
  std::map<int, std::function<void(TMessage&)>> commands_;
  QWidget* widget_ = nullptr;
};

// Destroys a window made by the framework; destroying the application's main
// window ends its run loop.
void DestroyWindow(HWND window);

class TApplication {
 public:
  TApplication(const std::string& name, HINSTANCE instance, HINSTANCE prevInstance,
               const std::string& cmdLine, int cmdShow);
  virtual ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // Initialises the instance, then runs the message loop until the main
  // window is gone; returns Status.
  int Run();

  virtual void InitMainWindow();
  // Makes and shows the main window; derived classes call it first.
  virtual void InitInstance();

  // Installs the accelerator table: each key sequence gives a command of the
  // main window. Keys are written as Qt reads them ("Alt+F4").
  void SetAccelerators(const std::map<std::string, int>& table);

  std::string Name;
  HINSTANCE hInstance;
  HINSTANCE hPrevInstance;
  std::string lpCmdLine;
  int nCmdShow;
  int Status = 0;
  std::unique_ptr<TWindow> MainWindow;
};

// Entry point glue: makes the Qt application object and calls the program's
// WinMain with the instance handle, no previous instance, the command line
// and SW_SHOWNORMAL.
using WinMainFunction = int (*)(HINSTANCE, HINSTANCE, const std::string&, int);
int RunWinMain(int argc, char** argv, WinMainFunction winMain);
