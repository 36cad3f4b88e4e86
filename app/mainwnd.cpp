#include "mainwnd.h"

#include "platform/dos/dos.h"
#include "runner/myfuncs.h"
#include "settings/settings.h"

HWND hWmyhndl;

namespace {

void DeleteIfPresent(const char* name) {
  if (dos::CanOpenForReading(name)) dos::remove(name);
}

}  // namespace

TMainWindow::TMainWindow(TWindow* parent, const std::string& title) : TWindow(parent, title) {
  Attr = {0, 0, 625, 350};
  BindCommand(1003, [this](TMessage& message) { Menu1_ExitTavrin(message); });
}

void TMainWindow::SetupWindow() {
  TWindow::SetupWindow();
  hWmyhndl = HWindow;
}

void ExitTavrin() {
  if (DebugStatus == 0) DeleteIfPresent(kBatchFile);
  DeleteIfPresent(kUpdateFile);
  DestroyWindow(hWmyhndl);
}

void TMainWindow::Menu1_ExitTavrin(TMessage&) {
  ExitTavrin();
  CloseWindow();
}
