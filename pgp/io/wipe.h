#pragma once
// Wiping a plaintext as PGP 2.6 documented it for -w: its bytes overwritten
// with pseudo-random data, so that what is left on the disk looks like any
// other ciphertext and tells nothing, not even where the text was; then
// flushed to disk and the file removed. Best effort: journalling,
// copy-on-write and flash storage may keep old blocks elsewhere.

#include <string>

namespace pgp {

// Overwrites the whole of an open regular file with pseudo-random data (the
// kernel's generator) and flushes it to disk; false when a write or the
// flush failed (errno says why).
bool overwriteWithRandomData(int fd);

// -w: overwrites path so, under a hidden scratch name beside it (the
// file's own name holds the whole file or nothing), then removes it. A named pipe (FIFO), which
// holds nothing, only loses its name. Throws Failure(InvalidFileError) naming the cause when the
// file cannot be wiped; it is then left in place if it could not be opened.
void wipeOut(const std::string& path);

}  // namespace pgp
