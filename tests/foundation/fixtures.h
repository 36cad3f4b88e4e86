// Shared fixtures: a scratch directory that is made current, a private
// configuration folder for the settings file, and recorded message boxes.
#pragma once

#include "platform/win/win.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <string>
#include <vector>

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);

class ScratchTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Full path of `name` inside the scratch directory.
  std::string Path(const std::string& name) const;
  std::string SettingsPath() const;
  void WriteSettings(const std::string& text) const;
  // Resets the option state and texts to their values before start-up.
  static void ResetProgramState();

  std::vector<win::MessageBoxCall> messages;

 private:
  QTemporaryDir dir_;
  std::string previousDir_;
};
