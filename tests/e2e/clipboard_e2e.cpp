#include "clipboard_e2e.h"

#include "editors.h"
#include "fileops/dialog_1.h"
#include "harness.h"

#include <algorithm>
#include <cstdlib>

namespace e2e {

constexpr int kClipboardButton = 120;

void ClipboardEndToEnd::SetUp() {
  EndToEnd::SetUp();
  runtime_ = home_.parent_path() / "r\u00fcn time";
  fs::remove_all(runtime_);
  fs::create_directories(runtime_);
  fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
    hadRuntime_ = true;
    savedRuntime_ = runtime;
  }
  ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  window_ = std::make_unique<TMainWindow>(nullptr, kAppName);
  ASSERT_TRUE(window_->Create());
  window_->Show(SW_SHOWNORMAL);
}

void ClipboardEndToEnd::TearDown() {
  editors::CloseAll();
  window_.reset();
  if (hadRuntime_) {
    ::setenv("XDG_RUNTIME_DIR", savedRuntime_.c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
  EndToEnd::TearDown();
}

void ClipboardEndToEnd::RunClipboardDialog(std::function<void(HWND)> use) {
  const HWND toolbar = DockedView(*window_, 100);
  ASSERT_NE(toolbar, nullptr);
  harness::WhenShown(2700, [this, use = std::move(use)](HWND dialog) {
    folder_ = ClipboardScratchFolder();
    use(dialog);
  });
  harness::Click(toolbar, kClipboardButton);
  EXPECT_TRUE(harness::AllStepsRan());
}

void ClipboardEndToEnd::PickBob(HWND dialog) {
  harness::WhenShown(2100, [](HWND picker) {
    const std::vector<std::string> rows = harness::RowsOf(picker, 101);
    for (std::size_t row = 0; row < rows.size(); ++row)
      if (rows[row].find("Bob <bob@example.org>") != std::string::npos)
        harness::ChooseRow(picker, 101, static_cast<int>(row));
    harness::Click(picker, IDOK);
  });
  harness::Click(dialog, kGetNames);
}

std::string ClipboardEndToEnd::RunJob(HWND dialog, int button) {
  const std::vector<QWidget*> before = editors::On(kClipboardResult);
  harness::Click(dialog, button);
  for (QWidget* editor : editors::On(kClipboardResult))
    if (std::find(before.begin(), before.end(), editor) == before.end())
      return editors::TextIn(editor);
  ADD_FAILURE() << "no result window opened";
  return std::string();
}

}  // namespace e2e
