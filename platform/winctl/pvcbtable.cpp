#include "pvcbtable.h"

#include <QCompleter>
#include <QLineEdit>

#include <algorithm>
#include <cstring>

namespace {

const WindowClassRegistration registration{"pvCBTable", FactoryOf<pvCBTable>()};

constexpr int kVisibleRows = 12;

}  // namespace

void KeyRowModel::SetRows(std::vector<std::string> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

int KeyRowModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant KeyRowModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()) ||
      (role != Qt::DisplayRole && role != Qt::EditRole))
    return QVariant();
  return QString::fromLocal8Bit(rows_[static_cast<std::size_t>(index.row())]);
}

pvCBTable::pvCBTable(const ControlSpec& spec, QWidget* parent)
    : QComboBox(parent), rowModel_(new KeyRowModel(this)) {
  setModel(rowModel_);
  // An entry made by hand rather than through setEditable(), which also
  // builds the drop-down's popup at once and so triples the cost of opening
  // a picker; the popup is then built when the list first drops down.
  if (spec.HasStyle("dropdown")) setLineEdit(new QLineEdit(this));
  setMaxVisibleItems(kVisibleRows);
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // A list searches its rows by the letters typed on its own; an entry
  // searches them anywhere in their text, not only at the start, as the rows
  // begin with key sizes and the names come later.
  if (isEditable()) {
    setInsertPolicy(QComboBox::NoInsert);
    completer()->setCompletionMode(QCompleter::PopupCompletion);
    completer()->setFilterMode(Qt::MatchContains);
    completer()->setCaseSensitivity(Qt::CaseInsensitive);
  }
  connect(this, &QComboBox::activated, this, [this] { NotifyParent(this, CBN_SELCHANGE); });
}

void pvCBTable::SetViewAttributes(const ViewAttributes& attributes) {
  Show(winctl::LoadKeyListing(attributes.attributes));
}

void pvCBTable::Show(winctl::KeyListing listing) {
  const QSignalBlocker quiet(this);
  rowModel_->SetRows(std::move(listing.rows));
  setCurrentIndex(listing.selected);
  if (isEditable() && listing.selected < 0) lineEdit()->clear();
}

long pvCBTable::SelectedRow() const {
  const int row = currentIndex();
  if (row < 0) return -1;
  // Text typed into the entry that is not the selected row selects nothing.
  if (isEditable() && lineEdit()->text() != itemText(row)) return -1;
  return row;
}

long pvCBTable::CopyRow(long row, char* buffer) const {
  if (row < 0 || row >= static_cast<long>(Rows().size()) || !buffer) return -1;
  const std::string& text = Rows()[static_cast<std::size_t>(row)];
  const auto length = std::min<long>(static_cast<long>(text.size()), kRowBufferLength);
  std::memcpy(buffer, text.data(), static_cast<std::size_t>(length));
  buffer[length] = '\0';
  return length;
}

long pvCBTable::Message(unsigned message, long wParam, void* lParam) {
  switch (message) {
    case CB_GETCOUNT: return static_cast<long>(Rows().size());
    case CB_GETCURSEL: return SelectedRow();
    case CB_GETLBTEXT: return CopyRow(wParam, static_cast<char*>(lParam));
    case CB_SETCURSEL:
      setCurrentIndex(wParam >= 0 && wParam < count() ? static_cast<int>(wParam) : -1);
      return currentIndex();
    default: return AnswerText(message, wParam, lParam);
  }
}

// The window text is the entry's text, or the selected row's in a list.
long pvCBTable::AnswerText(unsigned message, long wParam, void* lParam) {
  QString text = currentText();
  long result = 0;
  if (!AnswerTextMessage(message, wParam, lParam, text, &result)) return 0;
  if (message == WM_SETTEXT && isEditable()) setEditText(text);
  return result;
}
