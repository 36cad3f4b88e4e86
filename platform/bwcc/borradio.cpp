// "BorRadio": radio buttons. Consecutive radio buttons of a view form one
// group, in which choosing one clears the others; the "group" style starts
// a new group.
#include "platform/wndclass/wndclass.h"

#include <QButtonGroup>
#include <QMouseEvent>
#include <QPointer>
#include <QRadioButton>

namespace {

constexpr const char* kGroupProperty = "pvRadioGroup";

QButtonGroup* GroupFor(const ControlSpec& spec, QWidget* parent) {
  auto* current = parent->property(kGroupProperty).value<QButtonGroup*>();
  if (!current || spec.HasStyle("group")) {
    current = new QButtonGroup(parent);
    parent->setProperty(kGroupProperty, QVariant::fromValue(current));
  }
  return current;
}

class BorRadio : public QRadioButton, public ControlWindow {
 public:
  BorRadio(const ControlSpec& spec, QWidget* parent)
      : QRadioButton(QString::fromStdString(spec.text), parent) {
    GroupFor(spec, parent)->addButton(this);
    connect(this, &QRadioButton::clicked, this, [this] { NotifyParent(this, BN_CLICKED); });
  }

  long Message(unsigned message, long wParam, void* lParam) override {
    switch (message) {
      case BM_GETCHECK: return isChecked() ? 1 : 0;
      case BM_SETCHECK: SetChecked(wParam == 1); return 0;
      default: return AnswerWidgetText(*this, message, wParam, lParam);
    }
  }

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    QRadioButton::mouseDoubleClickEvent(event);
    NotifyParent(this, BN_DOUBLECLICKED);
  }

 private:
  // The program may clear every button of a group, which an exclusive group
  // does not allow by itself.
  void SetChecked(bool checked) {
    QButtonGroup* buttons = group();
    if (!checked && buttons) buttons->setExclusive(false);
    setChecked(checked);
    if (!checked && buttons) buttons->setExclusive(true);
  }
};

const WindowClassRegistration registration{"BorRadio", FactoryOf<BorRadio>()};

}  // namespace
