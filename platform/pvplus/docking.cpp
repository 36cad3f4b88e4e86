// Views docked on a frame window (toolbars, the status line) and the status
// line's menu help texts.
#include "runtime.h"

#include "platform/owl/resource.h"

#include <QMenuBar>
#include <QWidget>

#include <map>
#include <vector>

namespace {

enum Placement { kLeft = 1, kRight = 2, kTop = 4, kBottom = 8 };

constexpr const char* kJobRunningText = "PGP is running in its window. Finish that job first.";

struct Docked {
  HVIEW view;
  int placement;
};

struct Frame {
  std::vector<Docked> docked;
  int statusId = 0;
  // What the status line says when no menu item's help is shown: the last
  // outcome, which the menu help gives back when the pointer leaves the
  // menu or the menu closes.
  std::string outcome;
};

std::map<HWND, Frame>& Frames() {
  static std::map<HWND, Frame> frames;
  return frames;
}

QWidget* AsWidget(HWND window) { return reinterpret_cast<QWidget*>(window); }

QWidget* ViewWidget(HVIEW view) {
  PVDialog* dialog = pvplus::DialogOf(view);
  return dialog ? dialog->Widget() : nullptr;
}

// The frame's client area: below its menu bar, if it has one.
QRect ClientRect(QWidget* frame) {
  QRect client = frame->rect();
  if (auto* bar = frame->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly))
    client.setTop(bar->geometry().bottom() + 1);
  return client;
}

HWND StatusView(const Frame& frame) {
  for (const Docked& docked : frame.docked) {
    if (docked.placement == kBottom) {
      if (QWidget* widget = ViewWidget(docked.view)) return reinterpret_cast<HWND>(widget);
    }
  }
  return nullptr;
}

void SetStatusText(const Frame& frame, const std::string& text) {
  if (HWND view = StatusView(frame); view && frame.statusId != 0)
    SendDlgItemMessage(view, frame.statusId, WM_SETTEXT, 0, const_cast<char*>(text.c_str()));
}

void SayJobRunningEverywhere() {
  for (const auto& [window, frame] : Frames()) SetStatusText(frame, kJobRunningText);
}

}  // namespace

HWND VWGETVIEWPARENT(HVIEW view) {
  PVDialog* dialog = pvplus::DialogOf(view);
  if (!dialog) return nullptr;
  if (QWidget* widget = dialog->Widget(); widget && widget->parentWidget())
    return reinterpret_cast<HWND>(widget->parentWidget());
  return dialog->Parent ? dialog->Parent->HWindow : nullptr;
}

void VWSETTOOLBARVIEW(HWND frame, HVIEW view, int, int placement) {
  QWidget* frameWidget = AsWidget(frame);
  QWidget* viewWidget = ViewWidget(view);
  if (!frameWidget || !viewWidget) return;
  if (!Frames().count(frame)) {
    QObject::connect(frameWidget, &QObject::destroyed, [frame] { Frames().erase(frame); });
  }
  Frames()[frame].docked.push_back({view, placement});
  if (viewWidget->parentWidget() != frameWidget) viewWidget->setParent(frameWidget);
  viewWidget->show();
  VWSIZETOOLBARS(frame);
}

void VWSETSTATUSLINEID(HWND frame, int id) {
  Frames()[frame].statusId = id;
  SetCommandRefusedHook(SayJobRunningEverywhere);
}

void VWSIZETOOLBARS(HWND frame) {
  const auto found = Frames().find(frame);
  QWidget* frameWidget = AsWidget(frame);
  if (found == Frames().end() || !frameWidget) return;
  QRect free = ClientRect(frameWidget);
  // Top and bottom views span the frame; side views fill what is left
  // between them.
  for (int placement : {kTop, kBottom, kLeft, kRight}) {
    for (const Docked& docked : found->second.docked) {
      QWidget* view = ViewWidget(docked.view);
      const DialogTemplate* dialog = pvplus::TemplateOf(docked.view);
      if (docked.placement != placement || !view || !dialog) continue;
      const DialogUnits units = DialogUnitsOf(dialog->font);
      const int height = units.Y(dialog->height);
      const int width = units.X(dialog->width);
      switch (placement) {
        case kTop:
          view->setGeometry(free.left(), free.top(), free.width(), height);
          free.setTop(free.top() + height);
          break;
        case kBottom:
          view->setGeometry(free.left(), free.bottom() + 1 - height, free.width(), height);
          free.setBottom(free.bottom() - height);
          break;
        case kLeft:
          view->setGeometry(free.left(), free.top(), width, free.height());
          free.setLeft(free.left() + width);
          break;
        default:
          view->setGeometry(free.right() + 1 - width, free.top(), width, free.height());
          free.setRight(free.right() - width);
          break;
      }
    }
  }
}

void VWPROCESSDSL(HWND frame, unsigned message, long wParam, long lParam) {
  const auto found = Frames().find(frame);
  if (message != WM_MENUSELECT || found == Frames().end()) return;
  const bool menuClosed = (lParam & 0xFFFF) == 0xFFFF;
  const std::string help = menuClosed ? std::string() : LoadString(static_cast<int>(wParam));
  SetStatusText(found->second, help.empty() ? found->second.outcome : help);
}

void VWSETSTATUSTEXT(HWND frame, const std::string& text) {
  const auto found = Frames().find(frame);
  if (found == Frames().end()) return;
  found->second.outcome = text;
  SetStatusText(found->second, text);
}

std::string VWGETSTATUSTEXT(HWND frame) {
  const auto found = Frames().find(frame);
  if (found == Frames().end()) return {};
  HWND view = StatusView(found->second);
  if (!view) return {};
  char buffer[256] = {};
  SendDlgItemMessage(view, found->second.statusId, WM_GETTEXT, sizeof buffer, buffer);
  return buffer;
}
