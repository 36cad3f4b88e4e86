#pragma once
// Which runs may have given files hidden scratch names in a directory, so
// that looking for the leftovers of runs that died (a listing of the whole
// directory, whose cost grows with it) is done only where one may be.
//
// A run enters a mark of its own on the directory, an extended attribute
// "user.pgp-scratch.PID" holding its process's start time, before it makes
// its first scratch name there, and takes it away again when it ends. A
// mark whose process is gone tells of a run that died, perhaps leaving a
// scratch file: the directory is then listed, and the mark goes once a
// listing met no scratch file that a running run still holds. Where a run
// finds no room for a mark of its own it sets "user.pgp-scratch", which
// makes every run list the directory until a listing finds it clean.
//
// Only directories of the user's own on file systems with extended
// attributes are marked; any other directory is listed every time.

#include <functional>
#include <string>

namespace pgp::scratch_marks {

// Enters this run's mark on dir ("" for the current directory, else ending
// in "/"), then calls make, which gives a file a hidden scratch name there,
// and returns what it returns, errno as make left it.
int making(const std::string& dir, const std::function<int()>& make);

// True when dir may hold a scratch file of a run that died: it has to be
// listed for leftovers.
bool mayHoldLeftovers(const std::string& dir);

// After a listing of dir for leftovers (mayHoldLeftovers): the marks of
// runs that died go, unless a scratch file that a running run holds was
// met (`heldOnes`), which may be one of theirs still in a child's hands.
void listed(const std::string& dir, bool heldOnes);

}  // namespace pgp::scratch_marks
