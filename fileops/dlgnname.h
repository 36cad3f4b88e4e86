// The recipient picker of unsigned encryption (ListNames), dialog 2200.
#pragma once

#include "keypick.h"

class PVDLgnNameListDlg : public PVKeyPickerDlg {
 public:
  using PVKeyPickerDlg::PVKeyPickerDlg;
};
