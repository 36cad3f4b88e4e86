// What the view tests share: the control libraries loaded from the build,
// a scratch directory made current with a private settings folder, recorded
// message boxes, and a way to drive modal dialogs step by step.
#pragma once

#include "platform/pvplus/pvplus.h"
#include "platform/win/win.h"
#include "test_main.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>
#include <string>
#include <vector>

// Loads libbwcc.so and libwinctl.so of this build; true when both loaded.

using testsupport::ReadFile;
void WriteFile(const std::string& path, const std::string& text);

class ViewTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Path(const std::string& name) const;
  std::string SettingsText() const;

  // Messages shown so far; each is answered with `answer`.
  std::vector<win::MessageBoxCall> messages;
  int answer = IDOK;

 private:
  QTemporaryDir dir_;
  QTemporaryDir config_;
  std::string previousDir_;
};

// Runs `dialog` modally through the module and gives its end value. Each
// step runs, in turn, on the modal dialog in front at that moment, so a step
// may open a nested dialog that the next step drives.
using DialogStep = std::function<void(PVDialog&)>;
int RunModal(TWindow* dialog, std::vector<DialogStep> steps);
// The same around `action`, which opens the dialogs itself; the first step
// waits until a dialog is in front.
void RunSteps(const std::function<void()>& action, std::vector<DialogStep> steps);

// Presses control `id` as the user does (a click, notification code 0).
void Click(PVDialog& dialog, int id);
// Whether check box or radio button `id` is checked.
bool IsChecked(PVDialog& dialog, int id);
std::string TextOf(PVDialog& dialog, int id);
void SetTextOf(PVDialog& dialog, int id, const std::string& text);
