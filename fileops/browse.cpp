#include "browse.h"

const std::vector<FileFilter> kPlainFileFilters = {
    {"Text Files *.txt", "*.txt"}, {"Write Files *.wri", "*.wri"}, {"All Files *.*", "*.*"}};

const std::vector<FileFilter> kEncryptedFileFilters = {
    {"PGP Files *.pgp", "*.pgp"}, {"ASCII Files *.asc", "*.asc"}, {"SIG Files *.sig", "*.sig"}};

void BrowseForFile(TWindow& dialog, TEdit& field, const std::string& title,
                   const std::vector<FileFilter>& filters, unsigned flags) {
  OPENFILENAME ofn;
  ofn.hwndOwner = dialog.HWindow;
  ofn.filters = filters;
  ofn.nFilterIndex = 1;
  ofn.title = title;
  ofn.Flags = OFN_HIDEREADONLY | flags;
  GetOpenFileName(ofn);
  field.SetText(ofn.file);
}
