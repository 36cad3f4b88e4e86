// DOS services of the old C run-time, on POSIX.
//
// There are no drives: the current drive is always 0 (A:) and changing to a
// drive fails, which callers ignore. The current directory is the full native
// path. Files named without a directory live in the current directory.
#pragma once

#include <string>

namespace dos {

// Current drive counted from 0; always 0 on this platform.
int getdisk();
// Makes `drive` (counted from 0) current. Fails: there are no drives.
bool setdisk(int drive);
// Full native path of the current directory ("/home/ann/crypt").
std::string getcurdir();
bool chdir(const std::string& directory);

// True when `name` is a plain file (not a directory, device or other
// special entry), as a search with normal attributes finds it.
bool FindPlainFile(const std::string& name);
// True when `name` can be opened for reading (and closes it again).
bool CanOpenForReading(const std::string& name);

// Writes `text` in text mode: each "\n" becomes CR LF. The file is written
// next to its final name and renamed into place when complete, readable and
// writable by its owner only, replacing an existing file. On failure the old
// file is untouched and `error` (when given) says why.
bool WriteTextFile(const std::string& name, const std::string& text, std::string* error = nullptr);
// Creates `name` empty, emptying an existing file.
bool CreateEmptyFile(const std::string& name, std::string* error = nullptr);
bool remove(const std::string& name);

// `name` as a full path: unchanged when it already is one, else under the
// current directory.
std::string FullPath(const std::string& name);

}  // namespace dos
