// "BorShade": shaded panels that group controls (sunken by default, "raised"
// on request), separator lines ("hline", "vline"), and panels with a text,
// which serve as labels.
#include "platform/wndclass/wndclass.h"

#include <QPainter>
#include <QWidget>

namespace {

class BorShade : public QWidget, public ControlWindow {
 public:
  BorShade(const ControlSpec& spec, QWidget* parent)
      : QWidget(parent),
        text_(QString::fromStdString(spec.text)),
        raised_(spec.HasStyle("raised")),
        line_(spec.HasStyle("hline")   ? Qt::Horizontal
              : spec.HasStyle("vline") ? Qt::Vertical
                                       : Qt::Orientation{}) {
    setFocusPolicy(Qt::NoFocus);
  }

  long Message(unsigned message, long wParam, void* lParam) override {
    long result = 0;
    if (AnswerTextMessage(message, wParam, lParam, text_, &result)) update();
    return result;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    if (line_ == Qt::Horizontal) {
      DrawBevel(painter, QRect(0, height() / 2 - 1, width(), 2), false);
      return;
    }
    if (line_ == Qt::Vertical) {
      DrawBevel(painter, QRect(width() / 2 - 1, 0, 2, height()), false);
      return;
    }
    painter.fillRect(rect().adjusted(1, 1, -1, -1), QColor(200, 200, 200));
    DrawBevel(painter, rect(), raised_);
    if (!text_.isEmpty()) {
      QString shown = text_;
      painter.setPen(palette().color(QPalette::WindowText));
      painter.drawText(rect().adjusted(6, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       shown.remove('&'));
    }
  }

 private:
  QString text_;
  bool raised_;
  Qt::Orientation line_;
};

const WindowClassRegistration registration{"BorShade", FactoryOf<BorShade>()};

}  // namespace
