#pragma once
// Output files as PGP 2.x names them, written safely: into an owner-only
// scratch file in the target's directory, given the target's name only when
// complete. The scratch file has no name at all where the file system allows
// (O_TMPFILE), so nothing of it outlives pgp; elsewhere it is a hidden
// ".pgp-NAME-XXXXXX", locked while in use, and one left by a run that died
// is overwritten and removed by the next run that writes into its directory.
// An output never replaces its own input, and replaces an existing file only
// when the user says yes (+force says yes; +batchmode never asks).

#include "base/exit_codes.h"
#include "base/interruption.h"
#include "cli/terminal.h"

#include <string>
#include <vector>

namespace pgp {

// PGP's names: "note.txt" -> "note" (drop), -> "note.pgp" (force), and
// "keys" -> "keys.asc" while "keys.txt" stays (default). A leading dot of a
// file name does not start an extension.
std::string dropExtension(const std::string& path);
std::string forceExtension(const std::string& path, const std::string& extension);
std::string defaultExtension(const std::string& path, const std::string& extension);
bool hasExtension(const std::string& path);
std::string directoryOf(const std::string& path);  // "" for a bare file name
bool fileExists(const std::string& path);
// A mkstemp pattern for a scratch file of pgp's own in $TMPDIR (else /tmp):
// "/tmp/pgp-NAME-XXXXXX".
std::string scratchFilePattern(const std::string& name);
// An owner-only scratch file in $TMPDIR (else /tmp) that has no name: made
// unnamed where the file system allows (O_TMPFILE), else named by
// scratchFilePattern(name) and unnamed at once. -1 with errno when none
// could be made.
int unnamedScratchFile(const std::string& name);
// A scratch copy (unnamedScratchFile) of the text read from fd in PGP
// 2.6's internal character set (+charset, printable.h), as PGP 2.6 stored
// and signed the text of a text-mode message, read from its start. fd is
// closed unless it is standard input. Throws Failure(InvalidFileError).
int textInInternalCharset(int fd, const std::string& charset);
// A mkstemp pattern for a hidden scratch name beside path:
// "DIR/.pgp-NAME-XXXXXX". One that nobody holds locked is a leftover of a
// run that died, which the next run writing into DIR overwrites and removes.
std::string scratchNameBeside(const std::string& path);
// The path as the user can find it again from anywhere: a relative one
// behind the current directory ("-", standard output, stays as it is).
std::string fullPath(const std::string& path);
// True when path names a file (not a directory) pgp can read; else errno says why.
bool isReadableFile(const std::string& path);
// True when path names a regular file: one that can be read more than once.
bool isRegularFile(const std::string& path);
// Makes an input ready to be read again from its start: fd (when not -1)
// is sought back; else path must name a regular file. False for what can be
// read only once: a pipe, a named pipe, a terminal.
bool canReadAgain(int fd, const std::string& path);
// Throws Failure(code) unless path names a file pgp can read: "File 'x' does
// not exist." or "File 'x' cannot be read: <why>." (what names it: "File",
// "Key file").
void requireReadable(const std::string& path, ExitCode code = FileNotFoundError,
                     const std::string& what = "File");
bool sameFile(const std::string& a, const std::string& b);
// A stored file name made safe to create: no directory part, no control
// characters, not "." or ".."; empty when nothing usable is left.
std::string sanitizedFileName(const std::string& stored);

class OutputFile {
 public:
  // Checks the target (never an input; an existing file only after a yes)
  // and creates the temporary file. Throws Failure; a "no" to replacing an
  // existing file ends with the command's own code, declinedCode, as
  // PGP 2.6 ended. With checkLater the check waits for retarget(), when the
  // final name is known.
  OutputFile(const std::string& target, const std::vector<std::string>& inputs,
             const Terminal& terminal, ExitCode declinedCode, bool checkLater = false);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  int fd() const { return fd_; }
  // Appends to the scratch file; throws Failure naming the cause (a full
  // disk, a quota, an I/O error) when the file system refuses.
  void write(const char* data, size_t size);
  // After gpg, which writes into the scratch file itself, failed: throws
  // Failure naming the cause, as write() does, when the file system refuses
  // more data now (a full disk, a quota, an I/O error, the file size
  // limit); else returns, and gpg's own failure is reported. gpg does not
  // say why a write failed in a form pgp can read, so pgp tries one block
  // itself and takes it back again, unless gpg's status named the cause
  // already (`knownError`, an errno; 0: none).
  void requireRoom(int knownError = 0);
  const std::string& target() const { return target_; }
  // Moves the complete output into place under another name (decryption's -p).
  void retarget(const std::string& target, const std::vector<std::string>& inputs,
                const Terminal& terminal);
  // Wipes and removes the scratch files that runs which died left in the
  // target's directory, once per directory and run. Listing the directory
  // takes time that grows with it, so it is done while gpg works, or at the
  // latest by commit().
  void sweepLeftovers() const;
  // Gives the data the usual permissions and renames it into place. With
  // durable it is synced to disk first: needed before its source is wiped,
  // while otherwise the source survives a crash that loses the new file.
  void commit(bool durable = false);
  // Takes a committed output away again: its companion could not be written.
  void withdraw();
  // Empties the scratch file, for output written anew.
  void reset();
  // Reads back what was written (eyes-only display) and removes the temporary file.
  std::string takeAndDiscard();

 private:
  void checkTarget(const std::vector<std::string>& inputs, const Terminal& terminal);
  [[noreturn]] void failWrite(int error) const;
  void discard();
  std::string scratchPattern() const;
  std::string target_;
  std::string temporary_;                      // the scratch file's name; empty while it has none
  interruption::TemporaryName temporaryName_;  // removed by the handler on interruption
  int fd_ = -1;
  ExitCode declinedCode_;
  bool replace_ = false;
};

// What this run of pgp has written (outputs given their names), for the
// verdict that ends a failed command; and whether the command was to write
// any (checking a separate signature writes nothing).
const std::vector<std::string>& writtenFiles();
bool outputExpected();
void expectNoOutput();

}  // namespace pgp
