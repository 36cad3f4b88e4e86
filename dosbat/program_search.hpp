// Where a program named on a batch line is found: in dosbat's own folder
// (velk30's programs), then along PATH; never in the current directory, unlike
// DOS, unless PATH names it. Each directory is tried with the name as written,
// then in lower case, then in lower case without a ".EXE", ".COM" or ".BAT"
// ending, so "PGP.EXE" finds "pgp" and "UPDATE.BAT" "update.bat". A name with
// a directory part ("./job.bat") is looked for there only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dosbat {

class Environment;

// Nothing when there is none; `why` then says "not found", or "Permission
// denied" when a file of that name was there but may not be run.
std::optional<std::string> findProgram(std::string_view name, const Environment& environment,
                                       std::string* why = nullptr);

// A file that dosbat runs itself as a nested batch rather than executing it.
bool isBatchFileName(std::string_view name);

}  // namespace dosbat
