// The key table: a drop-down list of the rows of a text file (see
// keylisting.h for how lines become rows), or an editable drop-down with the
// "dropdown" style. The user can scroll the list and search it by typing;
// the program reads the choice with CB_GETCURSEL and CB_GETLBTEXT.
#pragma once

#include "keylisting.h"
#include "platform/wndclass/wndclass.h"

#include <QAbstractListModel>
#include <QComboBox>

#include <string>
#include <vector>

// The rows as read, byte for byte; each becomes a QString only when the list
// shows or searches it, so loading a listing costs little more than reading
// the file.
class KeyRowModel : public QAbstractListModel {
 public:
  explicit KeyRowModel(QObject* parent) : QAbstractListModel(parent) {}
  void SetRows(std::vector<std::string> rows);
  const std::vector<std::string>& Rows() const { return rows_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::vector<std::string> rows_;
};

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
  void Show(winctl::KeyListing listing);
  long SelectedRow() const;
  long CopyRow(long row, char* buffer) const;
  long AnswerText(unsigned message, long wParam, void* lParam);

  const std::vector<std::string>& Rows() const { return rowModel_->Rows(); }

  KeyRowModel* rowModel_;
};
