// "bordlg": the dialog class of most dialogs, a light grey surface with a
// raised edge on which the controls lie.
#include "platform/wndclass/wndclass.h"

#include <QPainter>
#include <QWidget>

namespace {

class BorDialog : public QWidget, public ControlWindow {
 public:
  explicit BorDialog(QWidget* parent) : QWidget(parent) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(212, 212, 212));
    setPalette(palette);
    setAutoFillBackground(true);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    DrawBevel(painter, rect(), true);
  }
};

const WindowClassRegistration registration{
    "bordlg",
    [](const ControlSpec&, QWidget* parent) -> QWidget* { return new BorDialog(parent); }};

}  // namespace
