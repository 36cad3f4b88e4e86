// A program state for driving the key panel and dialogs offscreen: a home
// directory and a PGP directory under a folder whose name holds a blank and
// a non-ASCII letter, the real dosbat beside a probe standing in for pgp,
// message boxes answered and recorded, DebugStatus 1 so "tavrin3.bat" stays.
#pragma once

#include "harness.h"
#include "platform/win/win.h"
#include "testsupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace keystest {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// pgpkeys.tab as pgp -kv writes it, with a second user ID for Alice, a
// revoked key, a disabled one and an expired one.
extern const std::string kListing;

using testsupport::ReadFile;

class KeysTest : public harness::DialogTest {
 protected:
  KeysTest() : DialogTest("velk30 cl\u00e9s-XXXXXX", "home dir", "pgp dir") {}
  void SetUp() override;
  void TearDown() override;

  // Runs the panel: `use` acts in it and ends it.
  int RunPanel(std::function<void(HWND panel)> use);
  // In the panel: clicks `button`, runs `use` in dialog `resource`.
  static void InDialog(HWND panel, int button, int resource, std::function<void(HWND)> use);

  std::string Batch() const;
  // The batch text for a PGP line (what follows "PGP.EXE").
  std::string ExpectedBatch(const std::string& pgpLine) const;
  // The argument vectors of every pgp run, in order.
  std::vector<Words> PgpRuns() const;
  // How many pgp runs wrote into a file: the listing refreshes.
  int Refreshes() const;

  fs::path programs_;
};

}  // namespace keystest
