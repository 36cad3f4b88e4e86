// The recipient picker of signed encryption (ListNames), dialog 2800.
#pragma once

#include "keypick.h"

class PVDLg4NameListDlg : public PVKeyPickerDlg {
 public:
  using PVKeyPickerDlg::PVKeyPickerDlg;
};
