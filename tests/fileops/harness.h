// Driving the program's dialogs offscreen, by control ID, as a user would:
// a script of steps, each run when the modal view it names is on top.
#pragma once

#include "platform/win/win.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// A program that links the harness has the control libraries (libbwcc.so,
// libwinctl.so) loaded before its first case, so the templates' window
// classes exist.
namespace harness {

// Queues `step`, to run once the modal view of `resource` is the active one.
// Steps run in the order queued; a step may open further modal views.
void WhenShown(int resource, std::function<void(HWND view)> step);
// True when every queued step has run.
bool AllStepsRan();
void ClearSteps();

// What a user does to control `id` of `view`.
void Click(HWND view, int id);
void Type(HWND view, int id, const std::string& text);
std::string TextOf(HWND view, int id);
// Chooses the entry of a key table that shows row `row`, as a user would
// with the list; a row that is not shown or cannot be chosen fails.
void ChooseRow(HWND view, int id, int row);
// The rows a key table loaded, as the program reads them (CB_GETLBTEXT).
std::vector<std::string> RowsOf(HWND view, int id);
// What a key table shows the user: each entry's text and whether it can be
// chosen.
struct Entry {
  std::string text;
  bool offered;
  bool operator==(const Entry&) const = default;
};
std::vector<Entry> EntriesOf(HWND view, int id);
// Writes a key listing to `file` as a refresh would have made it just now
// from the key ring the jobs use: its "Key ring: '/x/pubring.kbx'" line, if
// any, names that ring (KeyringInUse), so no picker makes it again.
void WriteListing(const std::string& file, std::string bytes);
// The resource number of the modal view on top, 0 when there is none.
int ActiveResource();

// Makes root/programs the program's folder, holding the real command
// processor and, as "pgp", the stand-in that logs each run (see
// tests/support/pgp_probe.cpp) to root/probe.log; returns that log's path.
std::filesystem::path InstallPrograms(const std::filesystem::path& root);
// The program-wide state a dialog case starts from: reset, the start-up
// directory `home` and PGP's directory `pgpDir` set, and "tavrin3.bat" kept
// after a job (DebugStatus 1) for the case to read.
void StartProgram(const std::string& home, const std::string& pgpDir);

// The fixture of the dialog tests: a scratch folder root_ holding the
// start-up directory home_ (current during the case), PGP's directory
// pgpDir_ and the program's folder (InstallPrograms, logging to probeLog_),
// the program's state from StartProgram, and every message box answered
// with Ok and kept in messages_.
class DialogTest : public testing::Test {
 protected:
  // The names of the scratch folder (a QTemporaryDir template under the
  // temporary directory) and of the two directories inside it.
  DialogTest(const char* scratch, const char* home, const char* pgpDir);
  void SetUp() override;
  void TearDown() override;

  // Writes `bytes` as the key listing "pgpkeys.tab" of home_, made just now
  // from the key ring the jobs use (see WriteListing above).
  void WriteListing(const std::string& bytes) const;

  std::filesystem::path root_, home_, pgpDir_, probeLog_;
  std::vector<win::MessageBoxCall> messages_;

 private:
  QTemporaryDir dir_;
  std::string homeName_, pgpDirName_, previousDir_;
};

}  // namespace harness
