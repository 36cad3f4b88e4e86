// "pvFrame3D": a 3-D frame around other controls, a raised edge with a
// sunken one inside it. It takes no input.
#include "platform/wndclass/wndclass.h"

#include <QPainter>
#include <QWidget>

namespace {

class PvFrame3D : public QWidget, public ControlWindow {
 public:
  explicit PvFrame3D(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    DrawBevel(painter, rect(), true);
    DrawBevel(painter, rect().adjusted(3, 3, -3, -3), false);
  }
};

const WindowClassRegistration registration{
    "pvFrame3D",
    [](const ControlSpec&, QWidget* parent) -> QWidget* { return new PvFrame3D(parent); }};

}  // namespace
