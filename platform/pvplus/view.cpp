// Views: the table of created views, building a view's window from its
// template, and the PVDialog life cycle.
#include "runtime.h"

#include <QCloseEvent>
#include <QDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <variant>

namespace {

using FieldVariable = std::variant<std::string*, std::int16_t*>;

struct ViewRecord {
  PVDialog* dialog = nullptr;
  DialogTemplate dialogTemplate;
  std::map<int, FieldVariable> fields;
};

std::map<HVIEW, ViewRecord>& Views() {
  static std::map<HVIEW, ViewRecord> views;
  return views;
}

ViewRecord* RecordOf(HVIEW view) {
  const auto found = Views().find(view);
  return found == Views().end() ? nullptr : &found->second;
}

// A view of the "popup" style: a dialog window of its own.
class ViewWindow : public QDialog, public CommandTarget {
 public:
  ViewWindow(PVDialog& owner, QWidget* parent) : QDialog(parent), owner_(owner) {}
  void ControlCommand(int id, int notifyCode) override { owner_.Command(id, notifyCode); }
  // Escape presses Cancel.
  void reject() override { owner_.Command(IDCANCEL, BN_CLICKED); }

 protected:
  // The window's Close ends the view through the runtime's own close, which
  // ends it as Cancel does (2, nothing copied) without the dialog's Cancel
  // handler.
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    owner_.CloseWindow();
  }

 private:
  PVDialog& owner_;
};

// A view of the "child" style: a toolbar or a status line on its frame.
class ChildView : public QWidget, public CommandTarget {
 public:
  ChildView(PVDialog& owner, QWidget* parent) : QWidget(parent), owner_(owner) {}
  void ControlCommand(int id, int notifyCode) override { owner_.Command(id, notifyCode); }

 protected:
  // Docked across its frame, the view's surface reaches its edges, and a
  // control of the "stretch" style reaches as far from the view's right
  // edge as it lies from its left one.
  void resizeEvent(QResizeEvent*) override {
    for (QWidget* surface : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      surface->resize(surface->size().expandedTo(size()));
    const DialogTemplate* dialog = pvplus::TemplateOf(owner_.hView);
    if (!dialog || !owner_.HWindow) return;
    const DialogUnits units = DialogUnitsOf(dialog->font);
    for (const ControlTemplate& control : dialog->controls) {
      QWidget* widget = control.spec.HasStyle("stretch") && control.spec.id != -1
                            ? FindControl(owner_.HWindow, control.spec.id)
                            : nullptr;
      if (!widget) continue;
      QRect rect = units.Rect(control.x, control.y, control.width, control.height);
      rect.setRight(
          std::max(rect.left() + units.X(control.width) / 4, width() - 1 - units.X(control.x)));
      widget->setGeometry(rect);
    }
  }

 private:
  PVDialog& owner_;
};

QString Plain(const std::string& text) {
  QString plain = QString::fromStdString(text);
  plain.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  plain.remove('&');
  plain.replace('\x01', '&');
  return plain.simplified();
}

// The accessible name: the control's own text, else the text of the label
// beside it.
QString AccessibleNameOf(const ControlTemplate& control, const DialogTemplate& dialog) {
  if (control.label != 0) {
    if (const ControlTemplate* label = dialog.Control(control.label))
      return Plain(label->spec.text);
  }
  return Plain(control.spec.text);
}

QWidget* MakeControl(const ControlTemplate& control, const DialogTemplate& dialog,
                     QWidget* surface) {
  const WindowFactory factory = FindWindowClass(control.spec.windowClass);
  if (!factory) {
    std::fprintf(stderr, "velk30: view %d: window class \"%s\" is not registered\n",
                 dialog.resource, control.spec.windowClass.c_str());
    return nullptr;
  }
  QWidget* widget = factory(control.spec, surface);
  if (!widget) return nullptr;
  SetControlId(widget, control.spec.id);
  if (control.font) widget->setFont(pvplus::FontOf(*control.font));
  // A class that names its control itself (a standard button showing "OK"
  // for a placeholder text) keeps that name.
  if (widget->accessibleName().isEmpty())
    widget->setAccessibleName(AccessibleNameOf(control, dialog));
  if (control.spec.id != -1)
    widget->setAccessibleDescription(QStringLiteral("control %1").arg(control.spec.id));
  // A control is enabled and shows with its window unless the template
  // says otherwise; showing it here, before it is placed, would size and
  // polish it once more for nothing.
  if (control.spec.HasStyle("disabled")) widget->setEnabled(false);
  if (control.spec.HasStyle("hidden")) widget->hide();
  if (!control.spec.HasStyle("tabstop") && widget->focusPolicy() == Qt::StrongFocus)
    widget->setFocusPolicy(Qt::ClickFocus);
  return widget;
}

// The dialog class's surface, sized to the template; null when the class is
// not registered.
QWidget* MakeSurface(const DialogTemplate& dialog, QWidget* window) {
  QWidget* surface;
  if (dialog.windowClass.empty()) {
    surface = new QWidget(window);
    QPalette palette = surface->palette();
    palette.setColor(QPalette::Window, QColor(212, 212, 212));
    surface->setPalette(palette);
    surface->setAutoFillBackground(true);
  } else {
    const WindowFactory factory = FindWindowClass(dialog.windowClass);
    if (!factory) {
      std::fprintf(stderr, "velk30: view %d: dialog class \"%s\" is not registered\n",
                   dialog.resource, dialog.windowClass.c_str());
      return nullptr;
    }
    ControlSpec spec;
    spec.windowClass = dialog.windowClass;
    surface = factory(spec, window);
  }
  return surface;
}

void Place(const std::vector<pvplus::PlacedControl>& controls, const DialogUnits& units) {
  for (const auto& [widget, control] : controls)
    widget->setGeometry(units.Rect(control->x, control->y, control->width, control->height));
}

// A dialog opens with the focus in its first field (in template order), so
// that what the user types goes there and Enter does not run an empty
// job; a dialog without fields keeps the focus on its default button.
void FocusFirstField(const std::vector<pvplus::PlacedControl>& controls) {
  for (const auto& [widget, control] : controls) {
    const bool field = widget->inherits("QLineEdit") || widget->inherits("QComboBox") ||
                       widget->inherits("QAbstractSpinBox") ||
                       widget->inherits("QAbstractScrollArea");
    if (field && widget->isEnabled() && !control->spec.HasStyle("hidden") &&
        (widget->focusPolicy() & Qt::TabFocus)) {
      widget->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

// What a window manager's title bar holds beside the caption: the window's
// icon, its buttons and their spacing, at most.
constexpr int kTitleBarButtons = 80;

// How much wider a dialog window must be for the window manager to show its
// caption whole in the title bar (in the desktop's font, bold, as title
// bars show it); 1 when it is wide enough.
double CaptionOverflow(const DialogTemplate& dialog, const DialogUnits& units) {
  if (dialog.caption.empty()) return 1.0;
  QFont title = QGuiApplication::font();
  title.setBold(true);
  const int needed = QFontMetrics(title).horizontalAdvance(QString::fromStdString(dialog.caption)) +
                     kTitleBarButtons;
  return std::max(1.0, static_cast<double>(needed) / std::max(1, units.X(dialog.width)));
}

// Builds the controls on `surface`; false when one cannot be made. A dialog
// window whose texts are wider than the font's average letters foresaw is
// widened as a whole (up to a third), so that its texts fit and its
// proportions stay, and so is one too narrow for its caption; docked views
// keep their size, since they must fit their frame.
bool Populate(QWidget* surface, const DialogTemplate& dialog, DialogUnits& units, bool widenToFit) {
  std::vector<pvplus::PlacedControl> made;
  for (const ControlTemplate& control : dialog.controls) {
    QWidget* widget = MakeControl(control, dialog, surface);
    if (!widget) return false;
    made.push_back({widget, &control});
  }
  Place(made, units);
  // The view attributes arrive once every control exists, as the view is shown.
  for (const auto& [widget, control] : made) {
    if (auto* window = dynamic_cast<ControlWindow*>(widget))
      window->SetViewAttributes(control->spec.view);
  }
  const double overflow = widenToFit ? std::max(std::min(pvplus::TextOverflow(made), 4.0 / 3.0),
                                                CaptionOverflow(dialog, units))
                                     : 1.0;
  if (overflow > 1.0) {
    units.baseX *= overflow;
    Place(made, units);
  }
  pvplus::FitTexts(made, units.Rect(0, 0, dialog.width, dialog.height));
  if (widenToFit) FocusFirstField(made);  // a dialog window, not a docked view
  return true;
}

// A dialog window with a position opens there, counted from its owner's
// corner, but never off the screen.
void PlaceOnScreen(QWidget& window, QPoint position, const DialogUnits& units) {
  const QWidget* owner = window.parentWidget();
  const QPoint origin = owner ? owner->geometry().topLeft() : QPoint();
  QRect placed(origin + QPoint(units.X(position.x()), units.Y(position.y())), window.size());
  if (const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen()) {
    const QRect available = screen->availableGeometry();
    placed.moveRight(std::min(placed.right(), available.right()));
    placed.moveBottom(std::min(placed.bottom(), available.bottom()));
    placed.moveLeft(std::max(placed.left(), available.left()));
    placed.moveTop(std::max(placed.top(), available.top()));
  }
  window.move(placed.topLeft());
}

// The window of `dialog`'s view: a dialog window, or a child view on
// `parent`. Null when a window class it names is missing.
QWidget* BuildView(PVDialog& owner, const DialogTemplate& dialog, QWidget* parent, bool modal) {
  pvplus::RegisterBuiltinClasses();
  DialogUnits units = DialogUnitsOf(dialog.font);
  const bool child = dialog.HasStyle("child") && !modal;
  QWidget* window;
  if (child) {
    window = new ChildView(owner, parent);
  } else {
    auto* dialogWindow = new ViewWindow(owner, parent ? parent->window() : nullptr);
    dialogWindow->setModal(modal);
    // As a modal dialog of the old platform disabled only its owner: the
    // windows it was opened from wait, the program's other top-level
    // windows (the text editors) stay live.
    if (modal && dialog.HasStyle("ownermodal")) dialogWindow->setWindowModality(Qt::WindowModal);
    dialogWindow->setWindowTitle(QString::fromStdString(dialog.caption));
    dialogWindow->setSizeGripEnabled(false);
    window = dialogWindow;
  }
  window->setFont(pvplus::FontOf(dialog.font));
  QWidget* surface = MakeSurface(dialog, window);
  if (!surface || !Populate(surface, dialog, units, !child)) {
    delete window;
    return nullptr;
  }
  const QSize size(units.X(dialog.width), units.Y(dialog.height));
  surface->setGeometry(QRect(QPoint(0, 0), size));
  if (child) {
    window->resize(size);
  } else {
    window->setFixedSize(size);
    if (dialog.position) PlaceOnScreen(*window, *dialog.position, units);
  }
  return window;
}

}  // namespace

namespace pvplus {

const DialogTemplate* TemplateOf(HVIEW view) {
  const ViewRecord* record = RecordOf(view);
  return record ? &record->dialogTemplate : nullptr;
}

PVDialog* DialogOf(HVIEW view) {
  const ViewRecord* record = RecordOf(view);
  return record ? record->dialog : nullptr;
}

}  // namespace pvplus

// Measured once per font: every opening of a view needs its font's units.
DialogUnits DialogUnitsOf(const TemplateFont& font) {
  static std::map<std::pair<std::string, int>, DialogUnits> measured;
  const auto [found, fresh] = measured.try_emplace({font.face, font.size});
  if (fresh) {
    const QFontMetrics metrics(pvplus::FontOf(font));
    found->second = {static_cast<double>(std::max(1, metrics.averageCharWidth())),
                     static_cast<double>(std::max(1, metrics.height()))};
  }
  return found->second;
}

HVIEW VWGETVIEW(HWND window) {
  for (const auto& [view, record] : Views()) {
    if (record.dialog && record.dialog->HWindow == window) return view;
  }
  return 0;
}

PVDialog* PVDialogOf(HVIEW view) { return pvplus::DialogOf(view); }

// ---- PVDialog -------------------------------------------------------------------

PVDialog::PVDialog(TWindow* parent, int resourceId)
    : TWindow(parent, std::string()), resourceId_(resourceId) {
  std::string error;
  if (std::optional<DialogTemplate> dialog = LoadDialogTemplate(resourceId, &error)) {
    static HVIEW next = 0;
    do {
      next = static_cast<HVIEW>(next == INT16_MAX ? 1 : next + 1);
    } while (Views().count(next));
    hView = next;
    Title = dialog->caption;
    Views()[hView] = ViewRecord{this, std::move(*dialog), {}};
  } else {
    std::fprintf(stderr, "velk30: %s\n", error.c_str());
  }
  BindCommand(IDOK, [this](TMessage& message) { Ok(message); });
  BindCommand(IDCANCEL, [this](TMessage& message) { Cancel(message); });
}

PVDialog::~PVDialog() { Views().erase(hView); }

QWidget* PVDialog::MakeWidget(QWidget* parent) {
  const DialogTemplate* dialog = pvplus::TemplateOf(hView);
  QWidget* window = dialog ? BuildView(*this, *dialog, parent, modal_) : nullptr;
  if (!window) Status = -5;
  return window;
}

int PVDialog::Execute() {
  modal_ = true;
  if (!Create()) return -1;
  QPointer<QDialog> window = qobject_cast<QDialog*>(Widget());
  if (!window) {
    Status = -5;
    return -1;
  }
  const int result = window->exec();
  delete window.data();
  return result;
}

bool PVDialog::CloseWindow() {
  if (!modal_) return TWindow::CloseWindow();
  if (!CloseAllowed()) return false;
  if (auto* window = qobject_cast<QDialog*>(Widget())) window->done(IDCANCEL);
  return true;
}

void PVDialog::SetFieldVar(int id, std::string* variable) {
  if (ViewRecord* record = RecordOf(hView)) record->fields[id] = variable;
}

void PVDialog::SetFieldVar(int id, std::int16_t* variable) {
  if (ViewRecord* record = RecordOf(hView)) record->fields[id] = variable;
}

void PVDialog::Ok(TMessage&) {
  if (!CanClose()) return;
  if (const ViewRecord* record = RecordOf(hView)) {
    for (const auto& [id, variable] : record->fields) {
      if (auto* text = std::get_if<std::string*>(&variable)) {
        const long length = SendDlgItemMessage(HWindow, id, WM_GETTEXTLENGTH, 0, nullptr);
        std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
        SendDlgItemMessage(HWindow, id, WM_GETTEXT, length + 1, buffer.data());
        **text = buffer.data();
      } else {
        *std::get<std::int16_t*>(variable) =
            static_cast<std::int16_t>(SendDlgItemMessage(HWindow, id, BM_GETCHECK, 0, nullptr));
      }
    }
  }
  if (auto* window = qobject_cast<QDialog*>(Widget()); window && modal_) {
    window->done(IDOK);
  } else {
    TWindow::CloseWindow();
  }
}

void PVDialog::Cancel(TMessage&) {
  if (auto* window = qobject_cast<QDialog*>(Widget()); window && modal_) {
    window->done(IDCANCEL);
  } else {
    TWindow::CloseWindow();
  }
}
