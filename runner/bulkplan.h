// What directory encryption does in a directory: which files it encrypts,
// which it leaves and why, and the batch "blkencpt.bat" that does it.
//
// Encrypted are the plain files of the directory: regular files whose names
// do not begin with "." (hidden), in the order of their names.
// Subdirectories, hidden files and special files (pipes, devices) are not
// plain files and are left alone without a word. These plain files are
// left and reported ("skipped"), never overwritten:
// - a symbolic link (what it points to may lie elsewhere);
// - an earlier result: a name ending in ".pgp", ".asc" or ".sig";
// - a file whose encrypted copy (PGP's name: "note.txt" gives "note.pgp")
//   is already there, or would also be the copy of a file listed before it,
//   or would be "passwd.pgp", where the passphrase is kept;
// - the files of velk30's jobs ("tavrin$$.tmp", "tavrin3.bat",
//   "blkencpt.bat");
// - a name holding a line break, which no batch line can carry.
// A directory that already holds "passwd.txt" or "passwd.pgp" (from an
// earlier run) is refused whole: the passphrase of this run could not be
// kept beside its files. A "passwd.txt" that is an owner-only named pipe of
// this user is what an earlier run left when it was stopped before PGP
// read it: it never held anything on disk, so it is removed, and a note
// says so. So is a directory where a job file's name ("tavrin$$.tmp",
// "tavrin3.bat", "blkencpt.bat") is taken by a file that is not velk30's
// (jobfiles.h): the run would overwrite it.
#pragma once

#include <string>
#include <vector>

struct PlannedFile {
  std::string name;       // in the directory, without a folder
  std::string encrypted;  // its encrypted copy's name
  int line;               // its line in the batch, counted from 1
};

struct SkippedFile {
  std::string name;
  std::string why;  // "is already a PGP file", ...
};

struct BulkPlan {
  std::string refusal;             // why nothing may be done here; empty when it may
  std::vector<std::string> notes;  // what the plan did: a pipe left behind removed
  std::vector<PlannedFile> files;
  std::vector<SkippedFile> skipped;
  std::string batchText;  // of "blkencpt.bat", "\n" line breaks; empty without files
};

constexpr const char* kBulkBatchFile = "blkencpt.bat";
constexpr const char* kPassphraseFile = "passwd.txt";
constexpr const char* kPassphraseResult = "passwd.pgp";

// The plan for the current directory (which may remove a pipe left behind).
BulkPlan PlanBulkEncryption();

// How many PGP runs of the batch go at the same time: one per processor
// (the command processor's --parallel=N). The files are independent of
// each other, and most of each run is its passphrase's key derivation.
int BulkParallelRuns();

// PGP's name for the encrypted copy of `name`: its ending (from the last
// "." not at its start) replaced by ".pgp".
std::string EncryptedName(const std::string& name);

// ---- The way back ----------------------------------------------------------
//
// Restoring a directory decrypts every ".pgp" that directory encryption
// made there back to its original name. Directory encryption writes no mark
// of its own into its files, so they are known by what it writes: a plain
// (not hidden) file "NAME.pgp" of the directory, other than "passwd.pgp",
// whose first packet is a conventional encryption's (a pass phrase's
// session key, or PGP 2's conventionally encrypted data), which the
// directory's passphrase opens, and whose stored original name is one that
// directory encryption turns into "NAME.pgp" (EncryptedName). The first two
// are seen here; the last two only when PGP decrypts it (BulkRestore).
// Every other file of the directory is left alone and named.

constexpr const char* kRestoreBatchFile = "blkdecpt.bat";

struct RestorePlan {
  std::string refusal;               // why nothing may be done here; empty when it may
  std::vector<PlannedFile> files;    // name: the ".pgp"; encrypted: the same
  std::vector<SkippedFile> skipped;  // files left as they are, and why
  bool passphraseFile = false;       // "passwd.pgp" is there
};

// The plan for the current directory.
RestorePlan PlanBulkRestore();

// The text of the restoring batch for `files` (of a RestorePlan): one
// " PGP -p +verbose=0 +batchmode NAME.pgp" line each, numbered from line 2,
// then the semaphore's deletion.
std::string RestoreBatchText(std::vector<PlannedFile>& files);
