#pragma once
// pgp's standard output in filter mode (-f), held back until the command
// has done its work: a command that fails leaves nothing there, as it
// leaves no file (a wrong pass phrase would otherwise leave the armour gpg
// began, a damaged message part of its text). What is held stays in memory
// up to a few MiB, beyond that in an owner-only scratch file without a name,
// overwritten before it is given up, as it may hold a plaintext.

#include <cstddef>
#include <functional>

namespace pgp::heldOutput {

// Adds to what is held.
void write(const char* data, size_t size);
// Drops what is held (a failed try, before the next).
void discard();
// Writes what is held to standard output; what comes later is held again.
// Throws Failure(InvalidFileError) when standard output refuses it.
// convert, when given, changes the bytes in place on their way out.
void release(const std::function<void(char*, size_t)>& convert = {});

}  // namespace pgp::heldOutput
