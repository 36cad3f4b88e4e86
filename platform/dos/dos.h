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
// Upper-cases the drive letter of a path that begins with one and a colon
// ("c:\\pgp" becomes "C:\\pgp"). Any other path stays as it is: changing
// another letter would name another directory.
void UpperCaseDriveLetter(std::string& path);

// True when `name` is a plain file (not a directory, device or other
// special entry), as a search with normal attributes finds it.
bool FindPlainFile(const std::string& name);
// True when `name` can be opened for reading (and closes it again).
bool CanOpenForReading(const std::string& name);

// Every file the program writes goes through WriteFile: the bytes are
// written to a temporary file beside the final name, flushed to the disk,
// then renamed over the final name, and the folder is synced so that the
// rename lasts. Each of these steps is checked. Until the rename the old
// file is untouched; on any failure the temporary file is removed and
// `error` (when given) names the file and the system's reason ("No space
// left on device"). Only the folder's sync comes after the rename: when it
// fails the new content is in place but may not survive a crash, and that
// is reported as a failure too.
//
// A new file is readable and writable by its owner only; a replaced file
// keeps its permission bits. A name that is a symbolic link writes the file
// it points to, so the link stays.
bool WriteFile(const std::string& name, const std::string& bytes, std::string* error = nullptr);
// The same write for bytes that come over time (a program's output): Open
// makes the temporary file, its descriptor takes the bytes, Commit puts it
// in place with the remaining steps of WriteFile. Without a successful
// Commit the temporary file is removed and the old file stays.
class FileReplacement {
 public:
  explicit FileReplacement(std::string name);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  bool Open(std::string* error = nullptr);
  int fd() const { return fd_; }
  bool Commit(std::string* error = nullptr);
  void Abandon();
  // Sets `error` from errno for a failure of writing the bytes, then abandons.
  bool FailWriting(std::string* error);

 private:
  bool Fail(const char* what, std::string* error);

  std::string name_;         // as given, for messages
  std::string destination_;  // where it goes: a link's target
  std::string temporary_;
  int fd_ = -1;
};

// WriteFile in text mode: each "\n" becomes CR LF.
bool WriteTextFile(const std::string& name, const std::string& text, std::string* error = nullptr);
// WriteFile of nothing: creates `name` empty, or empties it.
bool CreateEmptyFile(const std::string& name, std::string* error = nullptr);

// The steps of WriteFile, for tests that make one of them fail.
enum class WriteStep { Create, Write, Sync, Close, Rename, SyncFolder };
// From now on `step` of every write fails with the system error `error` (an
// errno value) as if the system had reported it; 0 ends that.
void FailWriteStepForTesting(WriteStep step, int error);
bool remove(const std::string& name);

// `name` as a full path: unchanged when it already is one, else under the
// current directory; empty when the current directory is gone (removed
// while the program ran) or cannot be had.
std::string FullPath(const std::string& name);

}  // namespace dos
