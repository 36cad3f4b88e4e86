#include "pvcbtable.h"

#include <QCompleter>
#include <QLineEdit>

#include <algorithm>
#include <cstring>

namespace {

const WindowClassRegistration registration{"pvCBTable", FactoryOf<pvCBTable>()};

constexpr int kVisibleRows = 12;

}  // namespace

void KeyEntryModel::SetEntries(std::vector<winctl::KeyEntry> entries) {
  beginResetModel();
  entries_ = std::move(entries);
  endResetModel();
}

bool KeyEntryModel::Offered(int entry) const {
  return entry >= 0 && entry < static_cast<int>(entries_.size()) &&
         (offerUnusable_ ||
          entries_[static_cast<std::size_t>(entry)].state == winctl::KeyState::Usable);
}

int KeyEntryModel::EntryOfRow(long row) const {
  const auto found = std::lower_bound(
      entries_.begin(), entries_.end(), row,
      [](const winctl::KeyEntry& entry, long wanted) { return entry.row < wanted; });
  return found != entries_.end() && found->row == row ? static_cast<int>(found - entries_.begin())
                                                      : -1;
}

int KeyEntryModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant KeyEntryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(entries_.size())) return QVariant();
  const winctl::KeyEntry& entry = entries_[static_cast<std::size_t>(index.row())];
  if (role == Qt::UserRole) return entry.row;
  if (role != Qt::DisplayRole && role != Qt::EditRole) return QVariant();
  return QString::fromLocal8Bit(entry.text);
}

Qt::ItemFlags KeyEntryModel::flags(const QModelIndex& index) const {
  if (!Offered(index.row())) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

pvCBTable::pvCBTable(const ControlSpec& spec, QWidget* parent)
    : QComboBox(parent), entryModel_(new KeyEntryModel(this, !spec.HasStyle("recipients"))) {
  setModel(entryModel_);
  // An entry made by hand rather than through setEditable(), which also
  // builds the drop-down's popup at once and so triples the cost of opening
  // a picker; the popup is then built when the list first drops down.
  if (spec.HasStyle("dropdown")) setLineEdit(new QLineEdit(this));
  setMaxVisibleItems(kVisibleRows);
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // A list searches its entries by the letters typed on its own; an entry
  // searches them anywhere in their text, not only at the start, as the
  // entries begin with key sizes and the names come later.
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
  rows_ = std::move(listing.rows);
  entryModel_->SetEntries(std::move(listing.entries));
  SelectRow(listing.selected);
  if (isEditable() && currentIndex() < 0) lineEdit()->clear();
}

long pvCBTable::SelectedRow() const {
  const int entry = currentIndex();
  if (!entryModel_->Offered(entry)) return -1;
  // Text typed into the entry that is not the selected entry selects nothing.
  if (isEditable() && lineEdit()->text() != itemText(entry)) return -1;
  return entryModel_->Entries()[static_cast<std::size_t>(entry)].row;
}

// Only a row that is an entry the user could choose can be selected.
long pvCBTable::SelectRow(long row) {
  const int entry = entryModel_->EntryOfRow(row);
  setCurrentIndex(entryModel_->Offered(entry) ? entry : -1);
  return SelectedRow();
}

long pvCBTable::KeyRowOf(long row) const {
  const int entry = entryModel_->EntryOfRow(row);
  return entry < 0 ? -1 : entryModel_->Entries()[static_cast<std::size_t>(entry)].keyRow;
}

long pvCBTable::CopyRow(long row, char* buffer) const {
  if (row < 0 || row >= static_cast<long>(rows_.size()) || !buffer) return -1;
  const std::string& text = rows_[static_cast<std::size_t>(row)];
  const auto length = std::min<long>(static_cast<long>(text.size()), kRowBufferLength);
  std::memcpy(buffer, text.data(), static_cast<std::size_t>(length));
  buffer[length] = '\0';
  return length;
}

long pvCBTable::Message(unsigned message, long wParam, void* lParam) {
  switch (message) {
    case CB_GETCOUNT: return static_cast<long>(rows_.size());
    case CB_GETCURSEL: return SelectedRow();
    case CB_GETLBTEXT: return CopyRow(wParam, static_cast<char*>(lParam));
    case CB_GETITEMDATA: return KeyRowOf(wParam);
    case CB_SETCURSEL: return SelectRow(wParam);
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
