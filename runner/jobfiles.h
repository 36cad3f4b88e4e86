// Whether a job may write its batch and semaphore where they are to go.
//
// A job never overwrites a file it did not make. Its files are recognised
// by what velk30 writes into them: a semaphore ("tavrin$$.tmp") is an empty
// plain file; a batch ("tavrin3.bat", "blkencpt.bat", "blkdecpt.bat") is a
// plain file whose first line is " @ECHO OFF" and whose last line deletes
// the semaphore ("update.bat": lists the keys into "pgpkeys.tab"). One left by a job that was
// killed, or kept by Debug Status, is replaced as before; anything else under such a name (the
// user's own notes called "tavrin3.bat", a symbolic link, a folder) makes
// the job refuse before it writes anything.
#pragma once

#include <initializer_list>
#include <string>

// Why the job cannot use `name` in the current directory (a sentence part:
// "\"tavrin3.bat\" is already there and is not a file of velk30's jobs"),
// or empty when nothing is there or velk30's own leftover is.
std::string WhyJobFileTaken(const std::string& name);

// The first of `names` that is taken, as WhyJobFileTaken says; else empty.
std::string WhyJobFilesTaken(std::initializer_list<const char*> names);
