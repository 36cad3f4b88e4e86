#include "wndclass.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <map>

namespace {

constexpr const char* kIdProperty = "pvControlId";

std::string Folded(const std::string& name) {
  std::string folded = name;
  std::transform(folded.begin(), folded.end(), folded.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return folded;
}

std::map<std::string, WindowFactory>& Registry() {
  static std::map<std::string, WindowFactory> registry;
  return registry;
}

QWidget* AsWidget(HWND window) { return reinterpret_cast<QWidget*>(window); }

}  // namespace

bool ControlSpec::HasStyle(std::string_view style) const {
  return std::find(styles.begin(), styles.end(), style) != styles.end();
}

ControlWindow::~ControlWindow() = default;
void ControlWindow::SetViewAttributes(const ViewAttributes&) {}
long ControlWindow::Message(unsigned, long, void*) { return 0; }

CommandTarget::~CommandTarget() = default;

void RegisterWindowClass(const std::string& name, WindowFactory factory) {
  Registry()[Folded(name)] = std::move(factory);
}

void UnregisterWindowClass(const std::string& name) { Registry().erase(Folded(name)); }

WindowFactory FindWindowClass(const std::string& name) {
  const auto found = Registry().find(Folded(name));
  return found == Registry().end() ? WindowFactory{} : found->second;
}

WindowClassRegistration::WindowClassRegistration(std::string className, WindowFactory factory)
    : name(std::move(className)) {
  RegisterWindowClass(name, std::move(factory));
}

WindowClassRegistration::~WindowClassRegistration() { UnregisterWindowClass(name); }

void SetControlId(QWidget* control, int id) { control->setProperty(kIdProperty, id); }

int ControlId(const QWidget* control) {
  const QVariant id = control->property(kIdProperty);
  return id.isValid() ? id.toInt() : -1;
}

QWidget* FindControl(HWND dialog, int id) {
  QWidget* root = AsWidget(dialog);
  if (!root) return nullptr;
  for (QWidget* child : root->findChildren<QWidget*>()) {
    if (ControlId(child) == id) return child;
  }
  return nullptr;
}

void NotifyParent(QWidget* control, int notifyCode) {
  const int id = ControlId(control);
  for (QWidget* up = control->parentWidget(); up; up = up->parentWidget()) {
    if (auto* target = dynamic_cast<CommandTarget*>(up)) {
      target->ControlCommand(id, notifyCode);
      return;
    }
  }
}

long SendDlgItemMessage(HWND dialog, int id, unsigned message, long wParam, void* lParam) {
  auto* control = dynamic_cast<ControlWindow*>(FindControl(dialog, id));
  return control ? control->Message(message, wParam, lParam) : 0;
}

bool AnswerTextMessage(unsigned message, long wParam, void* lParam, QString& text, long* result) {
  switch (message) {
    case WM_SETTEXT:
      text = QString::fromLocal8Bit(lParam ? static_cast<const char*>(lParam) : "");
      *result = 1;
      return true;
    case WM_GETTEXT: {
      if (!lParam || wParam <= 0) {
        *result = 0;
        return true;
      }
      const QByteArray bytes = text.toLocal8Bit();
      const auto length = std::min<long>(bytes.size(), wParam - 1);
      std::memcpy(lParam, bytes.constData(), static_cast<std::size_t>(length));
      static_cast<char*>(lParam)[length] = '\0';
      *result = length;
      return true;
    }
    case WM_GETTEXTLENGTH: *result = text.toLocal8Bit().size(); return true;
    default: return false;
  }
}

long CopyListRow(std::string_view row, void* buffer) {
  if (!buffer) return -1;
  const auto length = std::min<long>(static_cast<long>(row.size()), kListRowLength);
  std::memcpy(buffer, row.data(), static_cast<std::size_t>(length));
  static_cast<char*>(buffer)[length] = '\0';
  return length;
}

QPixmap LoadPicture(const std::string& name) {
  const QString resource = QStringLiteral(":/velk30/pictures/") + QString::fromStdString(name);
  const QString png = QFileInfo(resource).path() + '/' + QFileInfo(resource).completeBaseName() +
                      QStringLiteral(".png");
  for (const QString& candidate : {png, resource}) {
    if (!QFile::exists(candidate)) continue;
    QPixmap picture(candidate);
    if (!picture.isNull()) return picture;
  }
  // Placeholder: a framed tile with the picture's base name.
  QPixmap placeholder(32, 32);
  placeholder.fill(QColor(224, 224, 224));
  QPainter painter(&placeholder);
  DrawBevel(painter, placeholder.rect(), true);
  QFont font = painter.font();
  font.setPixelSize(8);
  painter.setFont(font);
  painter.setPen(QColor(64, 64, 64));
  painter.drawText(placeholder.rect(), Qt::AlignCenter | Qt::TextWrapAnywhere,
                   QFileInfo(QString::fromStdString(name)).completeBaseName().left(6));
  return placeholder;
}

void DrawBevel(QPainter& painter, const QRect& rect, bool raised) {
  const QColor light(255, 255, 255);
  const QColor dark(128, 128, 128);
  const QRect r = rect.adjusted(0, 0, -1, -1);
  painter.save();
  painter.setPen(raised ? light : dark);
  painter.drawLine(r.topLeft(), r.topRight());
  painter.drawLine(r.topLeft(), r.bottomLeft());
  painter.setPen(raised ? dark : light);
  painter.drawLine(r.bottomLeft(), r.bottomRight());
  painter.drawLine(r.topRight(), r.bottomRight());
  painter.restore();
}
