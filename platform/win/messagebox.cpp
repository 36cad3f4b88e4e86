#include "win.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace {

win::MessageBoxHook& Hook() {
  static win::MessageBoxHook hook;
  return hook;
}

QMessageBox::Icon IconOf(unsigned type) {
  switch (type & 0xF0) {
    case MB_ICONSTOP: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

}  // namespace

namespace win {
void SetMessageBoxHook(MessageBoxHook hook) { Hook() = std::move(hook); }
}  // namespace win

void MessageBeep(unsigned) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::beep();
}

bool IsWindow(HWND window) {
  return window && qobject_cast<QApplication*>(QCoreApplication::instance()) &&
         QApplication::allWidgets().contains(reinterpret_cast<QWidget*>(window));
}

int MessageBox(HWND owner, const std::string& text, const std::string& caption, unsigned type) {
  if (Hook()) return Hook()({owner, text, caption, type});

  QMessageBox box(IconOf(type), QString::fromStdString(caption), QString::fromStdString(text),
                  QMessageBox::NoButton, reinterpret_cast<QWidget*>(owner));
  box.setObjectName(QStringLiteral("MessageBox"));
  // An empty title would give the window the program's name; a blank
  // leaves the title bar empty.
  if (caption.empty()) box.setWindowTitle(QStringLiteral(" "));
  switch (type & 0x0F) {
    case MB_YESNO: {
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.setDefaultButton(QMessageBox::Yes);
      box.setEscapeButton(QMessageBox::No);
      return box.exec() == QMessageBox::Yes ? IDYES : IDNO;
    }
    case MB_YESNOCANCEL: {
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      box.setDefaultButton(QMessageBox::Yes);
      box.setEscapeButton(QMessageBox::Cancel);
      const int answer = box.exec();
      return answer == QMessageBox::Yes ? IDYES : answer == QMessageBox::No ? IDNO : IDCANCEL;
    }
    case MB_OKCANCEL:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      return box.exec() == QMessageBox::Ok ? IDOK : IDCANCEL;
    default:
      box.setStandardButtons(QMessageBox::Ok);
      box.exec();
      return IDOK;
  }
}
