#pragma once
// The one line in which pgp states its result for whoever started it: when
// PGPRESULTFD names a descriptor open for writing, pgp writes to it, as it
// ends, its exit code, a blank and the result in plain words:
//
//   0 Wrote the encrypted file 'note.pgp'.
//   0 Good signature from user "Alice <alice@example.org>". Signature made
//     2026/01/05 10:20 GMT. Wrote 'note'.   (one line)
//   32 Error:  Bad pass phrase. Nothing was written.
//
// A failure ends with the verdict pgp shows on its console (the cause, then
// what was written, or that nothing was). The lines of a text are joined by
// blanks, each ending with a full stop, and control characters are escaped as in pgp's messages, so
// the result is one line however the text came. The descriptor is not passed on to gpg, and nothing
// of this reaches the console: pgp's own messages stay as they are (and +verbose=0 does not silence
// the result line).

#include <string>

namespace pgp::resultLine {

// Takes the descriptor out of the environment; once, at start.
void open();
// A sentence of the outcome, in the order it happened.
void note(const std::string& sentence);
// Writes the line: the sentences noted, then `failure` when not empty.
void write(int exitCode, const std::string& failure);

}  // namespace pgp::resultLine
