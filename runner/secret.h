// Holding a pass phrase in memory as briefly and as closely as possible.
#pragma once

#include <string>

// While one lives, the program holds a secret: it cannot be dumped (no core
// file, no debugger or /proc reader of the same user: PR_SET_DUMPABLE 0)
// and its core file size is 0. When the last one goes, both are as they
// were before the first.
class SecretHeld {
 public:
  SecretHeld();
  ~SecretHeld();
  SecretHeld(const SecretHeld&) = delete;
  SecretHeld& operator=(const SecretHeld&) = delete;
};

// Overwrites every byte the text's buffer holds (its whole capacity) with
// zeros, then empties it; the buffer stays, for the next secret.
void WipeText(std::string& text);
