// The Browse button of the file-operation dialogs: the file chooser, whose
// result goes into the dialog's file field whether the user chose a file or
// not (a cancelled chooser empties the field). The directory of a chosen
// file stays the program's current directory.
#pragma once

#include "platform/commdlg/commdlg.h"
#include "platform/owl/controls.h"

#include <string>
#include <vector>

// The chooser's filters for a file to encrypt or sign.
extern const std::vector<FileFilter> kPlainFileFilters;
// The chooser's filters for a file to decrypt.
extern const std::vector<FileFilter> kEncryptedFileFilters;

// `flags`: OFN_DIRECTORIES lets a directory be chosen as well.
void BrowseForFile(TWindow& dialog, TEdit& field, const std::string& title,
                   const std::vector<FileFilter>& filters, unsigned flags = 0);
