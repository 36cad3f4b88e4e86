/*
 * Drives modal dialogs from tests and sets up the program around them. A test queues steps before
 * it opens a dialog; a timer chain watches the active modal window and runs the front step once
 * the dialog with its number is up. Inside a step the helpers click, type and read through the
 * same messages and widgets the program uses. The fixture gives each test a scratch folder with
 * the batch runner and a pgp probe in it, resets the program's globals and records message boxes
 * instead of showing them. Its teardown undoes the hook, the program folder, leftover steps and
 * the directory.
 */
#include "harness.h"

#include "platform/dos/dos.h"
#include "platform/pvplus/pvplus.h"
#include "platform/wndclass/wndclass.h"
#include "runner/myfuncs.h"
#include "settings/settings.h"
#include "test_main.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QTimer>

#include <gtest/gtest.h>
#include <cstdlib>
#include <deque>
#include <fstream>

namespace harness {
namespace {

struct Step {
  int resource;
  std::function<void(HWND)> run;
};

// A function-local static is built on first use, so the queue does not depend on initialization
// order between files.
std::deque<Step>& Steps() {
  static std::deque<Step> steps;
  return steps;
}

HWND ActiveView() { return reinterpret_cast<HWND>(QApplication::activeModalWidget()); }

// True while a look is scheduled, so that queuing several steps starts one chain of timers and not
// several.
bool polling = false;

// Looks for the view the next step waits for. Each look is a timer of its
// own, scheduled before a step runs, so a step that blocks in a modal view
// it opened lets the next step run inside that view's loop. A step is taken
// off the queue before it runs.
void Look() {
  if (Steps().empty()) {
    polling = false;
    return;
  }
  QTimer::singleShot(5, Look);
  const HWND view = ActiveView();
  // Only the front step is compared; a later one waits even if its dialog is already open.
  if (!view || ActiveResource() != Steps().front().resource) return;
  // Copied, because pop_front destroys the queued original.
  const Step step = Steps().front();
  Steps().pop_front();
  step.run(view);
}

void Poll() {
  if (polling) return;
  polling = true;
  QTimer::singleShot(0, Look);
}

// Null when the control is missing or is no combo box; callers must check.
QComboBox* Table(HWND view, int id) { return qobject_cast<QComboBox*>(FindControl(view, id)); }

// Loads the control libraries before the first case; a program without them
// cannot drive a dialog.
class ControlLibraries : public testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(LoadControlLibraries()) << "the control libraries"; }
};
// Registered during static initialization; googletest takes ownership and deletes it.
[[maybe_unused]] testing::Environment* const controlLibraries =
    testing::AddGlobalTestEnvironment(new ControlLibraries);

}  // namespace

void WhenShown(int resource, std::function<void(HWND)> step) {
  Steps().push_back({resource, std::move(step)});
  Poll();
}

// A step leaves the queue before it runs, so this is already true inside the last one.
bool AllStepsRan() { return Steps().empty(); }
void ClearSteps() { Steps().clear(); }

// Gives 0 when no dialog is active.
int ActiveResource() {
  const HVIEW view = VWGETVIEW(ActiveView());
  const PVDialog* dialog = view ? PVDialogOf(view) : nullptr;
  return dialog ? dialog->ResourceId() : 0;
}

// A failed ASSERT leaves only this helper, and the calling step goes on. The click returns after
// its handlers, so Ok blocks for a whole job.
void Click(HWND view, int id) {
  auto* button = qobject_cast<QAbstractButton*>(FindControl(view, id));
  ASSERT_NE(button, nullptr) << "no button " << id;
  button->click();
}

void Type(HWND view, int id, const std::string& text) {
  ASSERT_NE(FindControl(view, id), nullptr) << "no control " << id;
  SendDlgItemMessage(view, id, WM_SETTEXT, 0, const_cast<char*>(text.c_str()));
}

std::string TextOf(HWND view, int id) {
  const long length = SendDlgItemMessage(view, id, WM_GETTEXTLENGTH, 0, nullptr);
  // One byte more for the terminator, cut off again below: "bob" needs 4 bytes and ends with size
  // 3.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  SendDlgItemMessage(view, id, WM_GETTEXT, length + 1, text.data());
  text.resize(static_cast<std::size_t>(length));
  return text;
}

void ChooseRow(HWND view, int id, int row) {
  QComboBox* table = Table(view, id);
  ASSERT_NE(table, nullptr) << "no key table " << id;
  // The row number is stored as item data and can differ from the position in the list; findData
  // gives -1 for a row not shown.
  const int entry = table->findData(row);
  ASSERT_GE(entry, 0) << "row " << row << " is not shown";
  // setCurrentIndex would accept a disabled entry that a user could not pick.
  ASSERT_TRUE(table->model()->flags(table->model()->index(entry, 0)) & Qt::ItemIsEnabled)
      << "row " << row << " cannot be chosen";
  table->setCurrentIndex(entry);
}

std::vector<std::string> RowsOf(HWND view, int id) {
  std::vector<std::string> rows;
  const long count = SendDlgItemMessage(view, id, CB_GETCOUNT, 0, nullptr);
  for (long row = 0; row < count; ++row) {
    char text[256] = "";
    SendDlgItemMessage(view, id, CB_GETLBTEXT, row, text);
    rows.push_back(text);
  }
  return rows;
}

// Reads the widget directly, since the message interface used by RowsOf does not tell which
// entries are disabled.
std::vector<Entry> EntriesOf(HWND view, int id) {
  std::vector<Entry> entries;
  if (QComboBox* table = Table(view, id))
    for (int i = 0; i < table->count(); ++i)
      entries.push_back(
          {table->itemText(i).toStdString(),
           (table->model()->flags(table->model()->index(i, 0)) & Qt::ItemIsEnabled) != 0});
  return entries;
}

std::filesystem::path InstallPrograms(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  const fs::path programs = root / "programs";
  fs::create_directories(programs);
  // copy_file throws if the target exists, so each call needs a fresh root.
  fs::copy_file(fs::path(PROGRAM_FOLDER) / "dosbat", programs / "dosbat");
  fs::copy_file(PGP_PROBE, programs / "pgp");
  win::SetProgramFolder(programs.string());
  const fs::path log = root / "probe.log";
  ::setenv("VELK30_PROBE_LOG", log.c_str(), 1);
  return log;
}

void StartProgram(const std::string& home, const std::string& pgpDir) {
  // Must come first, or it could wipe the values set below.
  ResetProgramState();
  DebugStatus = 1;
  home_dir = home;
  PGP_dir = pgpDir;
}

DialogTest::DialogTest(const char* scratch, const char* home, const char* pgpDir)
    : dir_(QDir::tempPath() + "/" + QString::fromUtf8(scratch)),
      homeName_(home),
      pgpDirName_(pgpDir) {}

void DialogTest::SetUp() {
  ASSERT_TRUE(dir_.isValid());
  root_ = dir_.path().toStdString();
  home_ = root_ / homeName_;
  pgpDir_ = root_ / pgpDirName_;
  std::filesystem::create_directories(home_);
  std::filesystem::create_directories(pgpDir_);
  probeLog_ = InstallPrograms(root_);
  // Saved before the change of directory so that TearDown can return there.
  previousDir_ = dos::getcurdir();
  dos::chdir(home_.string());
  StartProgram(home_.string(), pgpDir_.string());
  // The hook captures this fixture, so TearDown has to remove it before the object goes away.
  win::SetMessageBoxHook([this](const win::MessageBoxCall& call) {
    messages_.push_back(call);
    return IDOK;
  });
}

void DialogTest::TearDown() {
  win::SetMessageBoxHook(nullptr);
  win::SetProgramFolder("");
  ClearSteps();
  dos::chdir(previousDir_);
}

void DialogTest::WriteListing(const std::string& bytes) const {
  harness::WriteListing((home_ / kListingFile).string(), bytes);
}

void WriteListing(const std::string& file, std::string bytes) {
  const std::string named = "/x/pubring.kbx";
  // Replaces the first occurrence only; a listing without that path is written unchanged.
  if (const std::size_t at = bytes.find(named); at != std::string::npos)
    bytes.replace(at, named.size(), KeyringInUse());
  std::ofstream(file, std::ios::binary) << bytes;
}

}  // namespace harness
