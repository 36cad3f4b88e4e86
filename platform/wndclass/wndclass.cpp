#include "wndclass.h"

#include "common/ascii.h"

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

std::string Folded(const std::string& name) { return common::asciiLowered(name); }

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

namespace {

constexpr char16_t kEscapedByte = 0xDC00;  // + the byte, for 0x80 to 0xFF

// The length of the well-formed UTF-8 sequence at `at` and its code point,
// or 0 when the bytes there are none.
std::size_t Utf8Sequence(std::string_view bytes, std::size_t at, char32_t* point) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    *point = lead;
    return 1;
  }
  const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
  if (length == 0 || at + length > bytes.size()) return 0;
  char32_t value = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < least[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *point = value;
  return length;
}

}  // namespace

QString TextOfBytes(std::string_view bytes) {
  QString text;
  for (std::size_t at = 0; at < bytes.size();) {
    char32_t point = 0;
    if (const std::size_t length = Utf8Sequence(bytes, at, &point)) {
      text += QString::fromUcs4(&point, 1);
      at += length;
    } else {
      text += QChar(static_cast<char16_t>(kEscapedByte + static_cast<unsigned char>(bytes[at])));
      ++at;
    }
  }
  return text;
}

QByteArray BytesOfText(const QString& text) {
  QByteArray bytes;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i].unicode();
    const bool pairStart =
        QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate();
    const bool escapedByte = unit >= kEscapedByte + 0x80 && unit <= kEscapedByte + 0xFF;
    if (escapedByte) {
      bytes += static_cast<char>(unit - kEscapedByte);
    } else {
      bytes += text.mid(i, pairStart ? 2 : 1).toUtf8();
      if (pairStart) ++i;
    }
  }
  return bytes;
}

bool AnswerTextMessage(unsigned message, long wParam, void* lParam, QString& text, long* result) {
  switch (message) {
    case WM_SETTEXT:
      text = TextOfBytes(lParam ? static_cast<const char*>(lParam) : "");
      *result = 1;
      return true;
    case WM_GETTEXT: {
      if (!lParam || wParam <= 0) {
        *result = 0;
        return true;
      }
      const QByteArray bytes = BytesOfText(text);
      const auto length = std::min<long>(bytes.size(), wParam - 1);
      std::memcpy(lParam, bytes.constData(), static_cast<std::size_t>(length));
      static_cast<char*>(lParam)[length] = '\0';
      *result = length;
      return true;
    }
    case WM_GETTEXTLENGTH: *result = BytesOfText(text).size(); return true;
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
