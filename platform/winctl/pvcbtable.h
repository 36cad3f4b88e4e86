// The key table: a drop-down list of the rows of a text file (see
// keylisting.h for how lines become rows), or an editable drop-down with the
// "dropdown" style. The user can scroll the list and search it by typing;
// the program reads the choice with CB_GETCURSEL and CB_GETLBTEXT.
#pragma once

#include "keylisting.h"
#include "platform/pvplus/wndclass.h"

#include <QComboBox>

class QStringListModel;

#include <string>
#include <vector>

class pvCBTable : public QComboBox, public ControlWindow {
 public:
  pvCBTable(const ControlSpec& spec, QWidget* parent);

  // Loads the rows from the attribute text ("@TBL(...)..."), replacing any.
  void SetViewAttributes(const ViewAttributes& attributes) override;
  long Message(unsigned message, long wParam, void* lParam) override;

  // The most characters CB_GETLBTEXT copies, without the terminator: the
  // size of the buffer the program receives a row in.
  static constexpr long kRowBufferLength = 255;

 private:
  void Show(const winctl::KeyListing& listing);
  long SelectedRow() const;
  long CopyRow(long row, char* buffer) const;
  long AnswerText(unsigned message, long wParam, void* lParam);

  QStringListModel* rowModel_;
  std::vector<std::string> rows_;  // the row texts as read, byte for byte
};
