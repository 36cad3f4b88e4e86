// "BorBtn": push buttons. A button with a picture in its view attributes
// shows the picture alone (toolbar buttons); its template text becomes its
// tool tip and its name for screen readers.
//
// The buttons with IDs 1 and 2 are the OK and Cancel buttons whatever their
// template text. They show what the Borland library drew for them, a green
// check mark with "OK" and a red cross with "Cancel", when the template
// gives only a placeholder: "Button", no text, the ID's name ("IDOK"), the
// other button's word ("Cancel" on button 1), or a command that opens a
// further window ("&Browse...", which neither button does). A real caption
// ("Decrypt") is kept beside the mark. Screen readers hear the text shown.
#include "platform/wndclass/wndclass.h"

#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

namespace {

QPixmap DrawMark(bool ok, int size) {
  QPixmap mark(size, size);
  mark.fill(Qt::transparent);
  QPainter painter(&mark);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / 16.0, size / 16.0);
  painter.setPen(QPen(ok ? QColor(0, 128, 0) : QColor(192, 0, 0), 2.5, Qt::SolidLine, Qt::RoundCap,
                      Qt::RoundJoin));
  if (ok) {
    painter.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(7, 12), QPointF(13, 3)}));
  } else {
    painter.drawLine(QPointF(4, 4), QPointF(12, 12));
    painter.drawLine(QPointF(12, 4), QPointF(4, 12));
  }
  return mark;
}

QIcon DrawIcon(bool ok) {
  QIcon icon;
  for (int size : {16, 24, 32, 48}) icon.addPixmap(DrawMark(ok, size));
  return icon;
}

// The two marks are drawn once for the process rather than for every button
// a dialog makes. They are never destroyed: the library may be unloaded
// before the application ends, and pictures need no clean-up.
const QIcon& Mark(bool ok) {
  static const QIcon* const marks[] = {new QIcon(DrawIcon(false)), new QIcon(DrawIcon(true))};
  return *marks[ok ? 1 : 0];
}

bool IsStandardButton(int id) { return id == IDOK || id == IDCANCEL; }

bool IsPlaceholder(int id, const std::string& text) {
  const QString plain = QString::fromStdString(text).remove('&').trimmed();
  const QString other = id == IDOK ? QStringLiteral("Cancel") : QStringLiteral("OK");
  const QString ownName = id == IDOK ? QStringLiteral("IDOK") : QStringLiteral("IDCANCEL");
  return plain.isEmpty() || plain.compare(QLatin1String("Button"), Qt::CaseInsensitive) == 0 ||
         plain.compare(ownName, Qt::CaseInsensitive) == 0 ||
         plain.compare(other, Qt::CaseInsensitive) == 0 || plain.endsWith(QLatin1String("..."));
}

// The text a button shows: its template's, or the standard word for a
// placeholder on button 1 or 2.
QString Caption(const ControlSpec& spec) {
  if (IsStandardButton(spec.id) && IsPlaceholder(spec.id, spec.text))
    return spec.id == IDOK ? QStringLiteral("&OK") : QStringLiteral("&Cancel");
  return QString::fromStdString(spec.text);
}

QString WithoutMnemonic(QString text) {
  text.replace(QLatin1String("&&"), QLatin1String("\x01"));
  text.remove('&');
  text.replace('\x01', '&');
  return text;
}

class BorBtn : public QPushButton, public ControlWindow {
 public:
  BorBtn(const ControlSpec& spec, QWidget* parent) : QPushButton(Caption(spec), parent) {
    // The template names the default button, which Enter presses: OK in
    // most dialogs, Cancel in the key panel.
    if (IsStandardButton(spec.id)) setIcon(Mark(spec.id == IDOK));
    setDefault(spec.HasStyle("default"));
    setAccessibleName(WithoutMnemonic(text()));
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] { NotifyParent(this, BN_CLICKED); });
  }

  void SetViewAttributes(const ViewAttributes& attributes) override {
    if (attributes.picture.empty()) return;
    picture_ = LoadPicture(attributes.picture);
    setIcon(QIcon(picture_));
    // The picture alone sits on the face; the text stays the control's text.
    pictureCaption_ = text();
    if (!pictureCaption_.isEmpty()) setToolTip(WithoutMnemonic(pictureCaption_));
    setText(QString());
    FitPicture();
  }

  long Message(unsigned message, long wParam, void* lParam) override {
    if (picture_.isNull()) return AnswerWidgetText(*this, message, wParam, lParam);
    long result = 0;
    if (AnswerTextMessage(message, wParam, lParam, pictureCaption_, &result) &&
        message == WM_SETTEXT)
      setToolTip(WithoutMnemonic(pictureCaption_));
    return result;
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QPushButton::resizeEvent(event);
    FitPicture();
  }
  // Outside a dialog (on a toolbar) no default button takes Enter: the
  // button with the focus does, as it does Space.
  void keyPressEvent(QKeyEvent* event) override {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (enter && plain && !qobject_cast<QDialog*>(window())) {
      animateClick();
      return;
    }
    QPushButton::keyPressEvent(event);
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
  QString pictureCaption_;
};

const WindowClassRegistration registration{"BorBtn", FactoryOf<BorBtn>()};

}  // namespace
