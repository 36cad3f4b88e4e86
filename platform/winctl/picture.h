// The picture control behind "pvBitmap" and "pvIcon": shows the picture
// named in the view attributes, scaled into the control with its
// proportions kept. A click reaches the dialog as a command.
#pragma once

#include "platform/wndclass/wndclass.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

class PvPicture : public QWidget, public ControlWindow {
 public:
  explicit PvPicture(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::NoFocus); }

  void SetViewAttributes(const ViewAttributes& attributes) override {
    picture_ = LoadPicture(attributes.picture);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (picture_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSize size = picture_.size().scaled(this->size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    painter.drawPixmap(target, picture_);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
      NotifyParent(this, BN_CLICKED);
  }
  void mouseDoubleClickEvent(QMouseEvent*) override { NotifyParent(this, BN_DOUBLECLICKED); }

 private:
  QPixmap picture_;
};
