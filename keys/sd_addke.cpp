#include "sd_addke.h"

#include "fileops/browse.h"

namespace {

const std::vector<FileFilter> kKeyFileFilters = {
    {"PGP Files *.pgp", "*.pgp"}, {"ASCII Files *.asc", "*.asc"}, {"All Files *.*", "*.*"}};

}  // namespace

PVSD_AddKey3Dlg::PVSD_AddKey3Dlg(TWindow* parent, int resourceId)
    : PVKeyCommandDlg(parent, resourceId,
                      KeyCommandForm{.switchString = " -ka",
                                     .userIdField = 124,
                                     .firstIsFile = true,
                                     .secondField = 128,
                                     .changesKeyring = true}) {
  BindCommand(127, [this](TMessage& message) { RTSD_AddKey3IDC_BUTTON1(message); });
}

void PVSD_AddKey3Dlg::RTSD_AddKey3IDC_BUTTON1(TMessage& message) {
  if (message.notifyCode != 0) return;
  BrowseForFile(*this, Field(124), "Get Key File Name", kKeyFileFilters);
}
