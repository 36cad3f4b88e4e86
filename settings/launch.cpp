#include "launch.h"

#include "settings/settings.h"

// The edits hold a whole path or command line: a cut one would start
// something the user did not name.
constexpr unsigned kEditCapacity = kMaxNameLength + 1;

PVLaunchDlg::PVLaunchDlg(TWindow* parent, int resourceId)
    : PVDialog(parent, resourceId),
      launchPath_(new TEdit(this, 124, kEditCapacity)),
      launchProg_(new TEdit(this, 128, kEditCapacity)) {}

void PVLaunchDlg::SetupWindow() {
  PVDialog::SetupWindow();
  launchPath_->SetText(LaunchPath);
  launchProg_->SetText(LaunchProg);
}

// The file is written only when the directory changed; a program changed
// alone reaches the file with the next Preferences update.
void PVLaunchDlg::Ok(TMessage& message) {
  if (message.notifyCode != 0) return;
  const std::string oldPath = LaunchPath;
  LaunchPath = launchPath_->GetText(kEditCapacity);
  LaunchProg = launchProg_->GetText(kEditCapacity);
  std::string error;
  if (LaunchPath != oldPath && !SaveLaunchSettings(&error)) ReportSettingsNotRevised(error);
  PVDialog::Ok(message);
}

void PVLaunchDlg::Cancel(TMessage& message) {
  if (message.notifyCode != 0) return;
  PVDialog::Cancel(message);
}
