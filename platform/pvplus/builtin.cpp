// The runtime's own window classes: "static", "edit", "button" (push button
// and group box) and "combobox". Check boxes and radio buttons come from
// BWCC (BorCheck, BorRadio).
#include "runtime.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

Qt::Alignment AlignmentOf(const ControlSpec& spec) {
  // "center" is tested first and wins over "right"; with neither style the text is left-aligned.
  if (spec.HasStyle("center")) return Qt::AlignHCenter | Qt::AlignTop;
  if (spec.HasStyle("right")) return Qt::AlignRight | Qt::AlignTop;
  return Qt::AlignLeft | Qt::AlignTop;
}

class StaticText : public QLabel, public ControlWindow {
 public:
  StaticText(const ControlSpec& spec, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setAlignment(AlignmentOf(spec));
    setWordWrap(true);
    // text_ keeps the ampersands so that text messages work on the original string, while the
    // label shows a stripped copy: "&Name" appears as "Name".
    text_ = QString::fromStdString(spec.text);
    Show();
  }
  long Message(unsigned message, long wParam, void* lParam) override {
    long result = 0;
    // A true answer leads to a redraw, as text_ may have been replaced.
    if (AnswerTextMessage(message, wParam, lParam, text_, &result)) Show();
    return result;
  }

 private:
  void Show() {
    QString shown = text_;
    // Every ampersand is removed, so a doubled one leaves none on the screen.
    setText(shown.remove('&'));
  }
  QString text_;
};

class EditField : public QLineEdit, public ControlWindow {
 public:
  EditField(const ControlSpec& spec, QWidget* parent) : QLineEdit(parent) {
    if (spec.HasStyle("password")) setEchoMode(QLineEdit::Password);
    setReadOnly(spec.HasStyle("readonly"));
    setText(QString::fromStdString(spec.text));
    // textEdited fires for the user's typing but not for setText, so text set by the program sends
    // no EN_CHANGE.
    connect(this, &QLineEdit::textEdited, this, [this] { NotifyParent(this, EN_CHANGE); });
  }
  void SetViewAttributes(const ViewAttributes& attributes) override {
    // A limit of 0 or less leaves Qt's own maximum in place.
    if (attributes.limit > 0) setMaxLength(attributes.limit);
  }
  long Message(unsigned message, long wParam, void* lParam) override {
    if (message == EM_LIMITTEXT) {
      // Zero or less restores 32767, QLineEdit's default maximum.
      setMaxLength(wParam > 0 ? static_cast<int>(wParam) : 32767);
      return 0;
    }
    return AnswerWidgetText(*this, message, wParam, lParam);
  }

 protected:
  void focusInEvent(QFocusEvent* event) override {
    // The base class runs first, so the field's own focus handling is done before the parent's
    // handler is told.
    QLineEdit::focusInEvent(event);
    NotifyParent(this, EN_SETFOCUS);
  }
  void focusOutEvent(QFocusEvent* event) override {
    QLineEdit::focusOutEvent(event);
    NotifyParent(this, EN_KILLFOCUS);
  }
};

class PushButton : public QPushButton, public ControlWindow {
 public:
  PushButton(const ControlSpec& spec, QWidget* parent)
      : QPushButton(QString::fromStdString(spec.text), parent) {
    setDefault(spec.HasStyle("default"));
    // clicked also fires for keyboard activation, so the parent gets the same BN_CLICKED for mouse
    // and keys.
    connect(this, &QPushButton::clicked, this, [this] { NotifyParent(this, BN_CLICKED); });
  }
  long Message(unsigned message, long wParam, void* lParam) override {
    return AnswerWidgetText(*this, message, wParam, lParam);
  }
};

class GroupFrame : public QGroupBox, public ControlWindow {
 public:
  GroupFrame(const ControlSpec& spec, QWidget* parent)
      : QGroupBox(QString::fromStdString(spec.text), parent) {
    // The frame only surrounds other controls and must not become a stop in the tab order.
    setFocusPolicy(Qt::NoFocus);
  }
};

class ComboBox : public QComboBox, public ControlWindow {
 public:
  ComboBox(const ControlSpec& spec, QWidget* parent) : QComboBox(parent) {
    // "dropdown" gives a box the user can type in; without it only listed rows can be chosen.
    setEditable(spec.HasStyle("dropdown"));
    // This signal also fires when the program changes the index, so CB_SETCURSEL with a new row
    // notifies the parent as well.
    connect(this, &QComboBox::currentIndexChanged, this,
            [this] { NotifyParent(this, CBN_SELCHANGE); });
  }
  long Message(unsigned message, long wParam, void* lParam) override {
    switch (message) {
      case CB_GETCOUNT: return count();
      case CB_GETCURSEL: return currentIndex();
      // The reply is the index now in effect, which may differ from the one asked for; -1 means no
      // selection.
      case CB_SETCURSEL: setCurrentIndex(static_cast<int>(wParam)); return currentIndex();
      case CB_GETLBTEXT: {
        // With 3 rows, 0 to 2 are valid; any other index answers -1 and leaves the caller's buffer
        // alone.
        if (wParam < 0 || wParam >= count()) return -1;
        return CopyListRow(itemText(static_cast<int>(wParam)).toLocal8Bit().toStdString(), lParam);
      }
      default: {
        // Text messages work on this copy. It is written back only for an answered WM_SETTEXT on
        // an editable box, so a fixed list keeps its selection.
        QString current = currentText();
        long result = 0;
        if (AnswerTextMessage(message, wParam, lParam, current, &result) && message == WM_SETTEXT &&
            isEditable())
          setEditText(current);
        return result;
      }
    }
  }
};

}  // namespace

namespace pvplus {

void RegisterBuiltinClasses() {
  // The static's initialiser runs once, so repeated calls do not register the classes again.
  static const bool registered = [] {
    RegisterWindowClass("static", FactoryOf<StaticText>());
    RegisterWindowClass("edit", FactoryOf<EditField>());
    // One class name covers two widgets, so the style has to be examined for each control made.
    RegisterWindowClass("button", [](const ControlSpec& spec, QWidget* parent) -> QWidget* {
      if (spec.HasStyle("groupbox")) return new GroupFrame(spec, parent);
      return new PushButton(spec, parent);
    });
    RegisterWindowClass("combobox", FactoryOf<ComboBox>());
    return true;
  }();
  (void)registered;
}

QFont FontOf(const TemplateFont& font) {
  QFont qt;
  const std::string& face = font.face;
  if (face == "System") {
    qt.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
  } else if (face.rfind("Courier", 0) == 0) {
    qt.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Monospace")});
    qt.setStyleHint(QFont::TypeWriter);
  } else {
    qt.setFamilies({QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans"),
                    QStringLiteral("Sans Serif")});
  }
  // A missing or negative size becomes 8 points.
  qt.setPointSize(font.size > 0 ? font.size : 8);
  return qt;
}

}  // namespace pvplus
