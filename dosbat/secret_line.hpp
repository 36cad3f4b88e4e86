// The pass phrase line dosbat may be given to hand on to the programs of
// its batch, never through a file, a command line or an environment.
//
// When PGPPASSFD names a descriptor, dosbat reads one line from it once, at
// start, and closes it. Before reading, it makes itself undumpable (no core
// file, no debugger of the same user, its memory not readable through
// /proc) and sets its core size to 0; the line lives only in one locked
// page of memory, which is wiped when dosbat ends. Each program the batch
// starts then gets a pipe of its own holding that line and a line break,
// its read end named by PGPPASSFD in the program's environment, so that
// several programs can read it, one after another or at the same time.
#pragma once

#include <string>

namespace dosbat::secretLine {

// Reads the line from the descriptor PGPPASSFD names, if any, and takes
// PGPPASSFD out of dosbat's own environment. False, after a message on
// standard error, when there was such a descriptor but no line could be had
// from it (unreadable, or a line longer than 4095 bytes).
bool take();
bool present();
// A new pipe holding the line: its read end, close-on-exec, for one
// program; -1 when there is no line or no pipe could be made.
int freshPipe();
// Wipes the line; dosbat does so as it ends.
void wipe();

}  // namespace dosbat::secretLine
