#include "viewtest.h"

#include "platform/dos/dos.h"
#include "runner/myfuncs.h"
#include "settings/settings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLibrary>
#include <QPointer>
#include <QTimer>

#include <fstream>
#include <memory>
#include <sstream>

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

void ViewTest::SetUp() {
  ASSERT_TRUE(dir_.isValid() && config_.isValid());
  qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
  previousDir_ = dos::getcurdir();
  ASSERT_TRUE(dos::chdir(dir_.path().toStdString()));
  // As the view cases expect from start-up: the European-version options
  // locked, no Launch program.
  ResetProgramState();
  lockout = 1;
  LaunchPath = "NONE";
  LaunchProg = "NONE";
  win::SetMessageBoxHook([this](const win::MessageBoxCall& call) {
    messages.push_back(call);
    return answer;
  });
}

void ViewTest::TearDown() {
  win::SetMessageBoxHook(nullptr);
  win::SetJobRunning(false);
  dos::chdir(previousDir_);
  // Windows a test left open go with it; menus and other owned top-level
  // windows go with their owners.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QList<QPointer<QWidget>> windows;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (!window->parentWidget()) windows.append(window);
  for (const QPointer<QWidget>& window : windows) delete window.data();
}

std::string ViewTest::Path(const std::string& name) const {
  return dir_.filePath(QString::fromStdString(name)).toStdString();
}

std::string ViewTest::SettingsText() const { return ReadFile(win::ProfilePath(kSettingsFile)); }

namespace {

PVDialog* FrontDialog() {
  QWidget* modal = QApplication::activeModalWidget();
  return modal ? PVDialogOf(VWGETVIEW(reinterpret_cast<HWND>(modal))) : nullptr;
}

struct Script {
  std::vector<DialogStep> steps;
  PVDialog* busy = nullptr;   // the dialog of the step now running
  bool finished = false;      // the run is over: steps still queued are dropped
  bool waitForFirst = false;  // the first dialog is still to come
};

// Step `next` runs on the dialog then in front; one past the last checks
// that none is left open.
void ScheduleSteps(std::shared_ptr<Script> script, std::size_t next, int delayMs = 0) {
  if (next > script->steps.size()) return;
  QTimer::singleShot(delayMs, [script, next] {
    if (script->finished) return;
    const bool closing = next == script->steps.size();
    PVDialog* dialog = FrontDialog();
    if (!dialog) {
      if (next == 0 && script->waitForFirst) {
        ScheduleSteps(script, next, 1);
      } else if (!closing) {
        ADD_FAILURE() << "step " << next << ": no dialog in front";
      }
      return;
    }
    // A step that waits for its window still owns it; the next one waits.
    if (dialog == script->busy) {
      ScheduleSteps(script, next, 1);
      return;
    }
    if (closing) {
      // A step list that forgets to close its dialog must fail, not hang.
      ADD_FAILURE() << "dialog " << dialog->ResourceId() << " still open after the last step";
      dialog->Command(IDCANCEL);
      return;
    }
    // The following step is due inside whatever loop this step opens.
    ScheduleSteps(script, next + 1);
    PVDialog* const previous = script->busy;
    script->busy = dialog;
    script->steps[next](*dialog);
    script->busy = previous;
  });
}

void Run(const std::function<void()>& action, std::vector<DialogStep> steps, bool waitForFirst) {
  auto script = std::make_shared<Script>(Script{std::move(steps)});
  script->waitForFirst = waitForFirst;
  ScheduleSteps(script, 0);
  action();
  script->finished = true;
}

QAbstractButton* ButtonOf(PVDialog& dialog, int id) {
  return dynamic_cast<QAbstractButton*>(FindControl(dialog.HWindow, id));
}

}  // namespace

int RunModal(TWindow* dialog, std::vector<DialogStep> steps) {
  int end = 0;
  Run([&] { end = GetModule()->ExecDialog(dialog); }, std::move(steps), false);
  return end;
}

void RunSteps(const std::function<void()>& action, std::vector<DialogStep> steps) {
  Run(action, std::move(steps), true);
}

void Click(PVDialog& dialog, int id) {
  QAbstractButton* button = ButtonOf(dialog, id);
  ASSERT_NE(button, nullptr) << "no button " << id;
  button->click();
}

bool IsChecked(PVDialog& dialog, int id) {
  return SendDlgItemMessage(dialog.HWindow, id, BM_GETCHECK, 0, nullptr) == 1;
}

std::string TextOf(PVDialog& dialog, int id) {
  const long length = SendDlgItemMessage(dialog.HWindow, id, WM_GETTEXTLENGTH, 0, nullptr);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  SendDlgItemMessage(dialog.HWindow, id, WM_GETTEXT, length + 1, text.data());
  text.resize(static_cast<std::size_t>(length));
  return text;
}

void SetTextOf(PVDialog& dialog, int id, const std::string& text) {
  SendDlgItemMessage(dialog.HWindow, id, WM_SETTEXT, 0, const_cast<char*>(text.c_str()));
}
