// The common file-open chooser, over Qt's file dialog.
//
// As on the old platform: the filters are offered in their order with the
// one at nFilterIndex selected, a cancelled chooser gives an empty name, and
// unless OFN_NOCHANGEDIR is given the directory of the chosen file becomes
// the program's current directory (callers rely on it).
//
// For this platform: "*.*" lists every file, names without a dot included;
// the chooser shows details with a name column as wide as the longest name;
// without an initialDir it opens where the user last chose a file in this
// session (the first time, and when that directory is gone, in the current
// directory).
#pragma once

#include "platform/win/win.h"

#include <string>
#include <vector>

enum : unsigned {
  OFN_HIDEREADONLY = 0x0004,  // there is no read-only check box here; accepted
  OFN_NOCHANGEDIR = 0x0008,
  OFN_PATHMUSTEXIST = 0x0800,
  OFN_FILEMUSTEXIST = 0x1000,
  // This platform's own: a directory may be chosen as well as a file (the
  // chooser's "Choose Directory" button takes the directory it shows, or
  // the one selected in it). A chosen directory becomes the current one.
  OFN_DIRECTORIES = 0x10000,
};

struct FileFilter {
  std::string label;    // "Text Files *.txt"
  std::string pattern;  // "*.txt"; several patterns separated by ";"
};

struct OPENFILENAME {
  HWND hwndOwner = nullptr;
  std::vector<FileFilter> filters;
  unsigned nFilterIndex = 1;  // counted from 1; 0 also selects the first
  std::string file;           // out: full path of the chosen file (or directory), empty on cancel
  std::string fileTitle;      // out: its name without the directory
  std::string initialDir;     // empty: the chooser starts in the current directory
  std::string title;
  std::string defExt;  // appended to a typed name without an ending
  unsigned Flags = 0;
};

// Runs the chooser modally. True with `file` and `fileTitle` set when the
// user chose a file; false with both empty when the user cancelled.
bool GetOpenFileName(OPENFILENAME& ofn);

namespace commdlg {

// ---- Seam for tests -----------------------------------------------------------

// The next chooser is set up as usual but not shown: it answers at once with
// `path` (relative to the directory it starts in, or a full path), or with a
// cancel when `path` is empty.
void SetNextOpenFileName(const std::string& path);

// Forgets the directory of the last chosen file, as at the session's start.
void ForgetLastDirectory();

// What the last chooser showed, read back from the Qt dialog itself.
struct OpenFileRequest {
  HWND owner = nullptr;
  std::string title;
  std::string directory;
  std::vector<std::string> nameFilters;
  std::string selectedNameFilter;
};
OpenFileRequest LastOpenFileRequest();

}  // namespace commdlg
