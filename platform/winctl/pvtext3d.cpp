// "pvText3D": a text label in the light 3-D look. The text is drawn with a
// white highlight below and right of it; "sunken" or "raised" put it in a
// bevelled box (an empty box serves as a backdrop for other controls).
// Texts wrap at word boundaries when the label has room for several lines;
// the "elide" style keeps a text on one line, leaves out its middle where
// it is too long (a long path keeps its start and its file name) and shows
// the whole text as the label's tooltip. Screen readers read a label as
// static text with its whole current text as its name.
#include "platform/wndclass/wndclass.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QWidget>

namespace {

class PvText3D : public QWidget, public ControlWindow {
 public:
  PvText3D(const ControlSpec& spec, QWidget* parent)
      : QWidget(parent),
        text_(QString::fromStdString(spec.text)),
        alignment_(spec.HasStyle("center")  ? Qt::AlignHCenter
                   : spec.HasStyle("right") ? Qt::AlignRight
                                            : Qt::AlignLeft),
        box_(spec.HasStyle("sunken")   ? Box::kSunken
             : spec.HasStyle("raised") ? Box::kRaised
                                       : Box::kNone),
        elide_(spec.HasStyle("elide")) {
    setFocusPolicy(Qt::NoFocus);
    ShowText();
  }

  QString Shown() const {
    QString shown = text_;
    return shown.remove('&');
  }

  QSize sizeHint() const override {
    return QSize(fontMetrics().horizontalAdvance(Shown()) + 2 * kPadding + 2,
                 fontMetrics().height() + 2);
  }

  long Message(unsigned message, long wParam, void* lParam) override {
    long result = 0;
    if (AnswerTextMessage(message, wParam, lParam, text_, &result)) {
      ShowText();
      QAccessibleEvent changed(this, QAccessible::NameChanged);
      QAccessible::updateAccessibility(&changed);
    }
    return result;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    if (box_ != Box::kNone) {
      painter.fillRect(rect().adjusted(1, 1, -1, -1), QColor(224, 224, 224));
      DrawBevel(painter, rect(), box_ == Box::kRaised);
    }
    if (text_.isEmpty()) return;
    QString shown = Shown();
    const QRect area = rect().adjusted(kPadding, 1, -kPadding, -1);
    if (elide_) shown = fontMetrics().elidedText(shown, Qt::ElideMiddle, area.width());
    const int flags =
        alignment_ | Qt::AlignVCenter | (elide_ ? Qt::TextSingleLine : Qt::TextWordWrap);
    painter.setPen(QColor(255, 255, 255));
    painter.drawText(area.translated(1, 1), flags, shown);
    painter.setPen(QColor(0, 0, 0));
    painter.drawText(area, flags, shown);
  }

 private:
  void ShowText() {
    if (elide_) setToolTip(Shown());
    update();
  }

  enum class Box { kNone, kSunken, kRaised };
  static constexpr int kPadding = 3;
  QString text_;
  Qt::Alignment alignment_;
  Box box_;
  bool elide_;
};

class PvText3DAccessible : public QAccessibleWidget {
 public:
  explicit PvText3DAccessible(PvText3D* label)
      : QAccessibleWidget(label, QAccessible::StaticText) {}
  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name) return static_cast<PvText3D*>(widget())->Shown();
    return QAccessibleWidget::text(kind);
  }
};

QAccessibleInterface* AccessibleOf(const QString&, QObject* object) {
  auto* label = dynamic_cast<PvText3D*>(object);
  return label ? new PvText3DAccessible(label) : nullptr;
}

// Installed while the library is loaded.
struct AccessibleFactory {
  AccessibleFactory() { QAccessible::installFactory(AccessibleOf); }
  ~AccessibleFactory() { QAccessible::removeFactory(AccessibleOf); }
};
const AccessibleFactory accessibleFactory;

const WindowClassRegistration registration{"pvText3D", FactoryOf<PvText3D>()};

}  // namespace
