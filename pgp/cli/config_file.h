#pragma once
// PGP's configuration file: "config.txt" in PGP's directory, else ".pgprc"
// there. Each line is "Name = value" (or "Name" alone: a switch that is on),
// names as "+name" takes them and in any case; "#" starts a comment, a value
// may be quoted ("MyName = "Ann Lee""), blank lines and CR LF line ends are
// fine. The command line's own settings come after it and win.
//
// The file is the user's own, so it is read only when it is one: a regular
// file of at most 64 KiB, owned by the user and writable by nobody else (it
// can name a pager to run, and the key rings), holding text (no NUL byte).
// A file that fails these is ignored as a whole with a warning; a line with
// an unknown name, a bad value or a control character is ignored with a
// warning naming the file and the line. Nothing in it ends the command.
// Ring names without a directory are taken in PGP's directory.

#include "cli/command_line.h"

#include <string>
#include <vector>

namespace pgp {

// PGP's directory: PGPPATH, else GnuPG's default home (GNUPGHOME, else ~/.gnupg).
std::string pgpDirectory();

struct ConfigFile {
  std::string path;  // the file read; empty when there is none
  Settings settings;
  std::vector<std::string> warnings;  // one line each, ready to print
};

// The settings of the configuration file in dir over the defaults.
ConfigFile readConfigFile(const std::string& dir);

}  // namespace pgp
