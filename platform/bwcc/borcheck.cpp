// "BorCheck": check boxes. With the "autocheck" style a click toggles the
// box; without it only the program sets the mark.
#include "platform/wndclass/wndclass.h"

#include <QCheckBox>
#include <QMouseEvent>

namespace {

class BorCheck : public QCheckBox, public ControlWindow {
 public:
  BorCheck(const ControlSpec& spec, QWidget* parent)
      : QCheckBox(QString::fromStdString(spec.text), parent),
        togglesItself_(spec.HasStyle("autocheck")) {
    connect(this, &QCheckBox::clicked, this, [this] { NotifyParent(this, BN_CLICKED); });
  }

  long Message(unsigned message, long wParam, void* lParam) override {
    switch (message) {
      case BM_GETCHECK: return isChecked() ? 1 : 0;
      case BM_SETCHECK: setChecked(wParam == 1); return 0;
      default: return AnswerWidgetText(*this, message, wParam, lParam);
    }
  }

 protected:
  void nextCheckState() override {
    if (togglesItself_) QCheckBox::nextCheckState();
  }
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    QCheckBox::mouseDoubleClickEvent(event);
    NotifyParent(this, BN_DOUBLECLICKED);
  }

 private:
  bool togglesItself_;
};

const WindowClassRegistration registration{"BorCheck", FactoryOf<BorCheck>()};

}  // namespace
