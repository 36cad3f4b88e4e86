// The recipient picker of clipboard-style encryption (GetNames), dialog 2100.
#pragma once

#include "keypick.h"

class PVTheNameListDlg : public PVKeyPickerDlg {
 public:
  using PVKeyPickerDlg::PVKeyPickerDlg;
};
