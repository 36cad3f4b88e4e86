// The recipient picker of key extraction (ListNames), dialog 2300.
#pragma once

#include "keypick.h"

class PVDLg2NameListDlg : public PVKeyPickerDlg {
 public:
  using PVKeyPickerDlg::PVKeyPickerDlg;
};
