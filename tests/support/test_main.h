// What the one test main (test_main.cpp) offers the tests.
#pragma once

// Loads libbwcc.so and libwinctl.so once, so the resource templates' window
// classes exist; true when both are loaded. The dialog harness does it before
// the first case; other tests where they need them.
bool LoadControlLibraries();
