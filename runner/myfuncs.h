// The batch runner: every PGP job is one command line, written with a few
// fixed lines into "tavrin3.bat", run by the command processor in a console
// window, and awaited through the semaphore "tavrin$$.tmp" that the batch's
// last line deletes. Also the key listing refresh "update.bat".
#pragma once

#include "platform/win/win.h"

#include <cstdint>
#include <string>

// Runner parameters, set by every caller before each call.
extern int16_t mp1;  // 1: "+keepbinary=on "
extern int16_t mp2;  // 1: "+verbose=2 "
extern int16_t mp3;  // 1: "+showpass=on "
extern int16_t mp4;  // 1 to 4: "+armor_version=2.3a " ... "+armor_version=2.7 "
extern int16_t mp5;  // 1: "+version_byte=2 ", 2: "+version_byte=3 "
extern int16_t mp6;  // 1: "-u " before the user-ID argument
extern int16_t mp7;  // 1: " | more" after the user-ID argument
// 1 while a decryption job runs: the job then runs in the current directory.
extern int16_t Decrypt;
// The dialog that started the current job; it keeps its keyboard handling
// while the runner waits.
extern HWND hThisBox;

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

// Runs one PGP job and returns when it has ended: the batch deleted the
// semaphore, or its console window closed first (the user is told), or it
// could not be written or started (the user is told and nothing waits).
// Texts the batch line cannot carry as typed (batchquote.h) are refused
// with a message before anything is written.
void MyPGPExec(const std::string& args, const std::string& text, const std::string& text1,
               int16_t p1, int16_t p2, int16_t p3, int16_t p4, int16_t p5, int16_t p6, int16_t p7);

// Starts an already written batch in the console window and waits for it
// until `semaphore` (a full path) is gone or the window has closed; shows
// the runner's messages for a failed start or an early close. True when the
// batch ran to its end.
bool RunBatchAndWait(const std::string& batch, const std::string& semaphore);

// Waits, keeping the interface live, until `semaphore` (a full path) is gone
// (true) or the task `job` has ended with the semaphore still there (false).
// Costs next to no CPU: a pass with no message blocks until one arrives or
// the semaphore's directory changes.
bool WaitForJob(HINSTANCE job, const std::string& semaphore);

// Dispatches the waiting window messages; 0 when there were none.
int RunMsgCycle();

// Writes "update.bat" into the home directory and starts it minimised; does
// not wait. When PGP's directory differs from the home directory, the batch
// runs with PGPPATH set to it, as every job's batch sets it, so the listing
// shows the keys the jobs use.
void myUpdate();

// Returns when the listing refresh that myUpdate started last has ended, at
// once when none runs. Meanwhile the busy cursor shows, windows stay live
// and commands are refused as during a job; the wait blocks between
// messages rather than spinning. A picker calls it, so that it shows the
// finished listing.
void WaitForListingRefresh();
