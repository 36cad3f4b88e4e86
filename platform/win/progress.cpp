// The progress box: a modeless QProgressDialog over the owner's window.
#include "win.h"

#include <QApplication>
#include <QProgressDialog>
#include <QWidget>

namespace {

win::ProgressHook& Hook() {
  static win::ProgressHook hook;
  return hook;
}

}  // namespace

namespace win {

void SetProgressHook(ProgressHook hook) { Hook() = std::move(hook); }

struct ProgressBox::Window {
  QProgressDialog dialog;
  explicit Window(QWidget* owner) : dialog(owner) {}
};

ProgressBox::ProgressBox(HWND owner, const std::string& caption) {
  if (Hook() || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  window_ = std::make_unique<Window>(reinterpret_cast<QWidget*>(owner));
  QProgressDialog& dialog = window_->dialog;
  dialog.setObjectName(QStringLiteral("ProgressBox"));
  dialog.setWindowTitle(QString::fromStdString(caption));
  dialog.setWindowModality(Qt::NonModal);
  dialog.setAutoClose(false);
  dialog.setAutoReset(false);
  dialog.setMinimumDuration(0);
  dialog.setMinimumWidth(dialog.fontMetrics().averageCharWidth() * 60);
  QObject::connect(&dialog, &QProgressDialog::canceled, [this] { cancelAsked_ = true; });
  dialog.show();
}

ProgressBox::~ProgressBox() = default;

void ProgressBox::Show(int done, int total, const std::string& text) {
  if (Hook()) {
    cancelAsked_ = Hook()(done, total, text) || cancelAsked_;
    return;
  }
  if (!window_) return;
  QProgressDialog& dialog = window_->dialog;
  dialog.setMaximum(total > 0 ? total : 1);
  dialog.setValue(done);
  dialog.setLabelText(QString::fromStdString(text));
  if (cancelAsked_) dialog.setCancelButtonText(QString());  // asked once is enough
}

}  // namespace win
