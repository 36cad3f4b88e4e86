// "pvText3D": a text label in the light 3-D look. The text is drawn with a
// white highlight below and right of it; "sunken" or "raised" put it in a
// bevelled box (an empty box serves as a backdrop for other controls).
// Texts wrap at word boundaries when the label has room for several lines.
#include "platform/wndclass/wndclass.h"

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
                                       : Box::kNone) {
    setFocusPolicy(Qt::NoFocus);
  }

  QSize sizeHint() const override {
    QString shown = text_;
    return QSize(fontMetrics().horizontalAdvance(shown.remove('&')) + 2 * kPadding + 2,
                 fontMetrics().height() + 2);
  }

  long Message(unsigned message, long wParam, void* lParam) override {
    long result = 0;
    if (AnswerTextMessage(message, wParam, lParam, text_, &result)) update();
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
    QString shown = text_;
    shown.remove('&');
    const QRect area = rect().adjusted(kPadding, 1, -kPadding, -1);
    const int flags = alignment_ | Qt::AlignVCenter | Qt::TextWordWrap;
    painter.setPen(QColor(255, 255, 255));
    painter.drawText(area.translated(1, 1), flags, shown);
    painter.setPen(QColor(0, 0, 0));
    painter.drawText(area, flags, shown);
  }

 private:
  enum class Box { kNone, kSunken, kRaised };
  static constexpr int kPadding = 3;
  QString text_;
  Qt::Alignment alignment_;
  Box box_;
};

const WindowClassRegistration registration{"pvText3D", FactoryOf<PvText3D>()};

}  // namespace
