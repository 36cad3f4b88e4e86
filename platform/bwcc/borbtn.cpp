// "BorBtn": push buttons. A button with a picture in its view attributes
// shows the picture (toolbar buttons); the buttons with IDs 1 and 2 are the
// OK and Cancel buttons whatever their template text, with their marks.
#include "platform/wndclass/wndclass.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

namespace {

QIcon Mark(bool ok) {
  QPixmap mark(16, 16);
  mark.fill(Qt::transparent);
  QPainter painter(&mark);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(ok ? QColor(0, 128, 0) : QColor(192, 0, 0), 2.5));
  if (ok) {
    painter.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(7, 12), QPointF(13, 3)}));
  } else {
    painter.drawLine(QPointF(4, 4), QPointF(12, 12));
    painter.drawLine(QPointF(12, 4), QPointF(4, 12));
  }
  return QIcon(mark);
}

class BorBtn : public QPushButton, public ControlWindow {
 public:
  BorBtn(const ControlSpec& spec, QWidget* parent) : QPushButton(parent) {
    if (spec.id == IDOK || spec.id == IDCANCEL) {
      setText(spec.id == IDOK ? QStringLiteral("&OK") : QStringLiteral("&Cancel"));
      setIcon(Mark(spec.id == IDOK));
      setDefault(spec.id == IDOK);
    } else {
      setText(QString::fromStdString(spec.text));
      setDefault(spec.HasStyle("default"));
    }
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] { NotifyParent(this, BN_CLICKED); });
  }

  void SetViewAttributes(const ViewAttributes& attributes) override {
    if (attributes.picture.empty()) return;
    picture_ = LoadPicture(attributes.picture);
    setIcon(QIcon(picture_));
    FitPicture();
  }

  long Message(unsigned message, long wParam, void* lParam) override {
    return AnswerWidgetText(*this, message, wParam, lParam);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QPushButton::resizeEvent(event);
    FitPicture();
  }
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    QPushButton::mouseDoubleClickEvent(event);
    NotifyParent(this, BN_DOUBLECLICKED);
  }

 private:
  // The picture fills the button, less its edge, keeping its proportions.
  void FitPicture() {
    if (picture_.isNull()) return;
    const QSize room = size() - QSize(8, 8);
    setIconSize(picture_.size().scaled(room.expandedTo(QSize(1, 1)), Qt::KeepAspectRatio));
  }
  QPixmap picture_;
};

const WindowClassRegistration registration{"BorBtn", FactoryOf<BorBtn>()};

}  // namespace
