// The batch runner: every PGP job is one command line, written with a few
// fixed lines into "tavrin3.bat", run by the command processor in a console
// window, and awaited through the semaphore "tavrin$$.tmp" that the batch's
// last line deletes. Also the key listing refresh "update.bat".
#pragma once

#include "jobreport.h"
#include "platform/win/win.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Runner parameters, set before each job by the one function for its kind
// (below) and passed by RunPgpJob.
extern int16_t mp1;  // 1: "+keepbinary=on "
extern int16_t mp2;  // 1: "+verbose=2 "
extern int16_t mp3;  // 1: "+showpass=on "
extern int16_t mp4;  // 1 to 4: "+armor_version=2.3a " ... "+armor_version=2.7 "
extern int16_t mp5;  // 1: "+version_byte=2 ", 2: "+version_byte=3 "
extern int16_t mp6;  // 1: "-u " before the user-ID argument
extern int16_t mp7;  // 1: " | more" after the user-ID argument
// 1 while a decryption job runs: the job then runs in the current directory.
// Set only by RunPgpJobInCurrentDirectory.
extern int16_t Decrypt;
// The dialog that started the current job; it keeps its keyboard handling
// while the runner waits.
extern HWND hThisBox;
// The main window, recorded by the top toolbar's set-up; Exit destroys it
// and the clipboard editors are owned by it.
extern HWND hWmyhndl;

// Puts the program-wide state back as it is before the settings are read:
// every option of settings.h and runner parameter 0, every program-wide
// text empty, no dialog or main window recorded. The tests start each case
// from it.
void ResetProgramState();

constexpr const char* kBatchFile = "tavrin3.bat";
constexpr const char* kSemaphoreFile = "tavrin$$.tmp";
constexpr const char* kUpdateFile = "update.bat";
constexpr const char* kListingFile = "pgpkeys.tab";

// Why the job's texts cannot go into one batch line, or empty when they can.
// A name is never cut: one too long for the platform is refused, and so is
// what the batch language cannot carry (see batchquote.h).
std::string UnfitText(const std::string& args, const std::string& text, const std::string& text1);

// The text of "tavrin3.bat" for one job, with "\n" line breaks. The file
// argument is always a file name: a relative one beginning with "-" or "+"
// is written as "./-name", so it never reaches PGP as an option or setting.
std::string ComposeBatchText(const std::string& args, const std::string& text,
                             const std::string& text1, int16_t p1, int16_t p2, int16_t p3,
                             int16_t p4, int16_t p5, int16_t p6, int16_t p7);

// What the job does, in words, for its console window's title and its
// messages: "Tavrin - Signed encryption of note.txt" for the switch string
// " -es " and the file argument "/home/ann/note.txt" (the file's name
// without its folder).
std::string JobTitle(const std::string& args, const std::string& text);

// The text of "tavrin3.bat" for a command whose arguments are given one by
// one (the key commands): the lines and option words as above, then `words`
// one blank apart, each reaching PGP as exactly that word whatever it holds
// (an empty one adds its blank and no argument), then " | more" when p7 is 1.
std::string ComposeBatchText(const std::string& args, const std::vector<std::string>& words,
                             int16_t p1, int16_t p2, int16_t p3, int16_t p4, int16_t p5,
                             int16_t p7);

// Runs one PGP job and returns when it has ended: the batch deleted the
// semaphore, or its console window closed first (the user is told), or it
// could not be written or started (the user is told and nothing waits).
// Texts the batch line cannot carry as typed (batchquote.h) are refused
// with a message before anything is written.
//
// Afterwards the status line says what happened, from PGP's exit status and
// result line (jobreport.h): the file written, the signature checked and by
// whom, or the error and that nothing was written. A failure is also told
// in a message box owned by the dialog that ran the job (hThisBox, while it
// is open).
void MyPGPExec(const std::string& args, const std::string& text, const std::string& text1,
               int16_t p1, int16_t p2, int16_t p3, int16_t p4, int16_t p5, int16_t p6, int16_t p7);
// The same for a command whose arguments are given one by one (the
// ComposeBatchText above). The job's title names the word after "--", else
// the first.
void MyPGPExec(const std::string& args, const std::vector<std::string>& words, int16_t p1,
               int16_t p2, int16_t p3, int16_t p4, int16_t p5, int16_t p7);

// What each kind of job passes in mp1 to mp7, from the option state
// (settings.h); each sets all seven.
//
// Encryption (signed, unsigned, conventional, and both clipboard jobs):
// KeepBinary, verbose, showpass, armor_version when Armor is 1, version_byte.
void SetEncryptionParameters();
// Sign-only: verbose, showpass, armor_version whether armoured or not, and
// version_byte; no KeepBinary.
void SetSignOnlyParameters();
// Decryption: KeepBinary, verbose and showpass; no armour version or version byte.
void SetDecryptionParameters();
// A key operation dialog's command: verbose and showpass, mp6 1 when the own
// user ID goes with "-u" (`signer`), mp7 the dialog's `pipe`.
void SetKeyCommandParameters(int16_t signer, int16_t pipe);
// A command the key management panel runs at once: no option words, mp7
// its `pipe`.
void SetPanelCommandParameters(int16_t pipe);

// Runs the job in TheArgs, TheText and TheText1 with mp1 to mp7 (MyPGPExec).
void RunPgpJob();
// The same in the current directory rather than PGP's (Decrypt is 1 while
// it runs, 0 afterwards).
void RunPgpJobInCurrentDirectory();
// A command in TheArgs given word by word (the key commands), with mp1 to mp7.
void RunPgpJob(const std::vector<std::string>& words);

// One batch that was started and awaited.
struct BatchRun {
  bool started = false;              // the command processor could be started
  bool completed = false;            // the batch ran to its end and deleted the semaphore
  std::vector<ProgramRun> programs;  // what the command processor reported
};

// What a caller follows while its batch runs.
struct BatchWatch {
  // The report so far, whenever it has grown.
  std::function<void(const std::vector<ProgramRun>&)> onReport;
  // Once in each pass of the wait; true asks the batch to start no further
  // program (a windowless batch only: win::StopTaskAfterCurrent).
  std::function<bool()> eachPass;
};

// Starts an already written batch in the console window (`show`, `options`:
// as WinExec takes them) and waits for it until `semaphore` (a full path)
// is gone or the window has closed; shows the runner's messages for a
// failed start or an early close (not for a batch asked to stop).
BatchRun RunBatchAndWait(const std::string& batch, const std::string& semaphore,
                         int show = SW_SHOWMAXIMIZED, const win::StartOptions& options = {},
                         const BatchWatch& watch = {});

// Waits, keeping the interface live, until `semaphore` (a full path) is gone
// (true) or the task `job` has ended with the semaphore still there (false).
// Costs next to no CPU: a pass with no message blocks until one arrives or
// the semaphore's directory changes. `eachPass`, when given, runs once a pass.
bool WaitForJob(HINSTANCE job, const std::string& semaphore,
                const std::function<void()>& eachPass = {});

// The status line's text after each job (and while one starts) goes to
// `hook`; the main window shows it. Null: it goes nowhere.
void SetJobStatusHook(std::function<void(const std::string&)> hook);
// The owner for a message about the job of the dialog in hThisBox: that
// dialog while it is open, else none.
HWND JobMessageOwner();

// Dispatches the waiting window messages; 0 when there were none.
int RunMsgCycle();

// How a directory encryption went.
struct DirectoryEncryption {
  bool ran = false;  // files were encrypted or tried; else a message said why not
  int planned = 0;   // plain files to encrypt
  int encrypted = 0, skipped = 0, failed = 0, stopped = 0;
  bool passphraseKept = false;  // "passwd.pgp" holds it
  std::string message;          // the closing message
};

// Encrypts every plain file of the directory PathName conventionally with
// the passphrase pPhrase1 (bulkplan.h says which files), then keeps the
// passphrase in "passwd.pgp", encrypted for the user's own key.
//
// The first job, "blkencpt.bat", runs without a window and asks nothing:
// one " PGP -cw +verbose=0 +batchmode NAME" line per file, no passphrase in
// it. The command processor runs as many of those lines at a time as there
// are processors (--parallel, BulkParallelRuns), the files being
// independent of each other. The passphrase reaches each PGP run through
// the command processor (PGPPASSFD: a pipe velk30 fills, then a pipe of
// each run's own), never on a command line, in an environment or in a file.
// A progress box shows how many files are done and the one last started;
// its Cancel stops the job after the files being encrypted, so every file
// is either plain or encrypted (PGP wipes a plaintext only once its
// encrypted copy is complete). The second job, " PGP -esmw +encrypttoself=on passwd.txt" in
// the console window, asks for the user's name and reads "passwd.txt", an
// owner-only named pipe that velk30 feeds: the passphrase is never on disk.
// Both jobs run with PGPPATH set to PGP's directory when that differs from
// the home directory, as every other job does.
//
// A directory that is no full path or cannot be made current, one that
// already holds "passwd.txt" or "passwd.pgp", and one without plain files
// are refused with a message before anything runs. Afterwards the directory
// current before the run, then the home directory, is current; pPhrase1 and
// pPhrase2 are wiped, and the program is undumpable while it holds them.
DirectoryEncryption BulkEncrypt();

// How restoring a directory went.
struct DirectoryRestore {
  bool ran = false;  // files were decrypted or tried; else a message said why not
  int planned = 0;   // ".pgp" files that look like directory encryption's
  int restored = 0, skipped = 0, failed = 0, stopped = 0;
  bool passphraseFileRemoved = false;  // every file was restored and "passwd.pgp" went
  std::string message;                 // the closing message; empty when one was shown
};

// Restores the directory PathName: every ".pgp" that directory encryption
// made there (bulkplan.h says how they are known) is decrypted back to its
// original name with the passphrase, taken from "passwd.pgp" with the
// user's own key when `fromPassphraseFile` (a console job: PGP asks there
// for that key's pass phrase and hands the passphrase over through a pipe),
// else pPhrase1. The passphrase reaches each PGP run only through pipes, as
// in BulkEncrypt.
//
// The first file is decrypted alone: when the passphrase does not open it,
// nothing is changed. The others follow in one windowless batch
// ("blkdecpt.bat"), one PGP run per processor, with a progress box whose
// Cancel stops after the files being decrypted. PGP never replaces a file
// (+batchmode) and gives a file its name only when it is complete; velk30
// syncs it to disk and only then removes its ".pgp" (those restored so far
// while the batch still runs, the last ones after it), so a kill at any
// moment leaves each file encrypted or restored (or, between the two, both).
// An original's name already taken leaves its ".pgp" as it is, and so does
// a file whose stored name Dir. Encrypt would not have turned into its
// name (what PGP wrote for it is removed again). "passwd.pgp" is removed
// only when every file of directory encryption's was restored; the closing
// message names what was restored, left and failed, and says so.
DirectoryRestore BulkRestore(bool fromPassphraseFile);

// Writes "update.bat" into the home directory and starts it minimised; does
// not wait. A file of the user's under that name is never overwritten: the
// refresh is then not done, and a message says why (jobfiles.h). When PGP's directory differs from
// the home directory, the batch runs with PGPPATH set to it, as every job's batch sets it, so the
// listing shows the keys the jobs use.
void myUpdate();

// While the refresh runs, the status line says how many keys are listed so
// far ("Listing the keys: 12,345 so far.") once it has run for a moment,
// and then how many the listing holds; the program stays usable meanwhile.

// The key ring that the jobs use, as pgp names it in its listing: PGP's
// directory when it differs from the home directory (the jobs set PGPPATH
// to it), else the inherited PGPPATH, GNUPGHOME or ~/.gnupg, with
// "/pubring.kbx".
std::string KeyringInUse();

// The key ring that the listing file `listing` names in its "Key ring:
// '...'" line near its top, as written there; empty when it names none.
std::string KeyringOfListing(const std::string& listing);

// True when "pgpkeys.tab" in the home directory is missing, names no key
// ring, was made from another key ring than KeyringInUse(), or is older
// than that key ring's file (a key was added, generated or removed since,
// by velk30 or any other program).
bool ListingIsStale();

// Returns when the listing refresh that myUpdate started last has ended, at
// once when none runs. Meanwhile the busy cursor shows, windows stay live
// and commands are refused as during a job; the wait blocks between
// messages rather than spinning. A picker calls it, so that it shows the
// finished listing.
void WaitForListingRefresh();
