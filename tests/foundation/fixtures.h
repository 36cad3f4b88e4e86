// Shared fixtures: a scratch directory that is made current, a private
// configuration folder for the settings file, and recorded message boxes.
#pragma once

#include "platform/win/win.h"

#include <gtest/gtest.h>

#include <QDir>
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
  // Makes Path("programs") the program's folder, holding a copy of the real
  // command processor, so that a stand-in for pgp can be put beside it.
  void UseOwnPrograms();
  // Puts an executable stand-in for pgp (a shell script) into that folder.
  void InstallPgp(const std::string& script);

  std::vector<win::MessageBoxCall> messages;

 private:
  // A name with a blank and a non-ASCII letter, as users' folders have.
  QTemporaryDir dir_{QDir::tempPath() + QStringLiteral("/velk30 t\u00ebst-XXXXXX")};
  std::string previousDir_;
};
