/*
 * Shows a key listing in a combo box whose model holds entries, while the dialog's messages speak
 * of listing rows. SetViewAttributes loads a listing, and Show keeps the rows for reading and
 * gives the entries to KeyEntryModel. The two kinds of index differ once a line, such as a header,
 * has no entry: EntryOfRow leads from row to entry, and the entry's `row` field leads back. With
 * the "dropdown" style a line edit is laid over the combo box, and its text must agree with the
 * current entry for a row to count as selected.
 */
#include "pvcbtable.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <algorithm>

namespace {

const WindowClassRegistration registration{"pvCBTable", FactoryOf<pvCBTable>()};

constexpr int kVisibleRows = 12;

}  // namespace

// The entries point into the bytes, so both are replaced inside one model reset, and attached
// views read the model again only when the pair matches.
void KeyEntryModel::SetEntries(std::vector<winctl::KeyEntry> entries,
                               std::shared_ptr<const std::string> bytes) {
  beginResetModel();
  entries_ = std::move(entries);
  bytes_ = std::move(bytes);
  endResetModel();
}

bool KeyEntryModel::Offered(int entry) const {
  return entry >= 0 && entry < static_cast<int>(entries_.size()) &&
         (offerUnusable_ ||
          entries_[static_cast<std::size_t>(entry)].state == winctl::KeyState::Usable);
}

// Needs the entries sorted by row, as ReadEntries makes them. With entries for rows 3, 4 and 7,
// row 4 gives 1, while row 5 stops at the entry for 7 and gives -1.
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
  return QString::fromLocal8Bit(entry.Text());
}

Qt::ItemFlags KeyEntryModel::flags(const QModelIndex& index) const {
  // An entry that is not offered stays in the list but cannot be picked, so the indexes of those
  // after it do not shift.
  if (!Offered(index.row())) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

pvCBTable::pvCBTable(const ControlSpec& spec, QWidget* parent)
    : QComboBox(parent), entryModel_(new KeyEntryModel(this, !spec.HasStyle("recipients"))) {
  setModel(entryModel_);
  setMaxVisibleItems(kVisibleRows);
  if (spec.HasStyle("dropdown")) MakeEntryField();
  // QComboBox emits activated for a choice by the user but not for setCurrentIndex, so
  // CB_SETCURSEL sends the dialog no CBN_SELCHANGE.
  connect(this, &QComboBox::activated, this, [this] { NotifyParent(this, CBN_SELCHANGE); });
}

// The entry shows the chosen entry's text and takes the keys; the arrow
// keys, Page Up and Down, F4 and Alt+Down still move through the list or
// open it.
void pvCBTable::MakeEntryField() {
  // The combo box itself stays non-editable and this is a plain child of it, so focus, keys, text
  // and geometry are tied together by hand, here and in eventFilter and resizeEvent.
  entryField_ = new QLineEdit(this);
  entryField_->setFrame(false);
  entryField_->setAutoFillBackground(true);
  setFocusProxy(entryField_);
  entryField_->installEventFilter(this);
  connect(this, &QComboBox::currentIndexChanged, entryField_,
          [this](int entry) { entryField_->setText(entry < 0 ? QString() : itemText(entry)); });
  connect(entryField_, &QLineEdit::textEdited, this, &pvCBTable::SearchAnywhere);
}

// Typing searches the entries anywhere in their text, not only at the
// start, as they begin with key sizes and the names come later. The
// completer is made at the first letter typed.
void pvCBTable::SearchAnywhere() {
  if (entryField_->completer()) return;
  auto* completer = new QCompleter(entryModel_, entryField_);
  completer->setCompletionMode(QCompleter::PopupCompletion);
  completer->setFilterMode(Qt::MatchContains);
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  connect(completer, qOverload<const QModelIndex&>(&QCompleter::activated), this,
          [this](const QModelIndex& index) {
            const auto* proxy = qobject_cast<const QAbstractProxyModel*>(index.model());
            // A row of the completer's proxy model counts matches, not entries: if entry 7 is the
            // single match, it is row 0 there.
            const int entry = proxy ? proxy->mapToSource(index).row() : index.row();
            setCurrentIndex(entry);
            Q_EMIT activated(entry);
          });
  entryField_->setCompleter(completer);
  // The line edit took the first letter before it had a completer, so this first search is started
  // by hand.
  completer->setCompletionPrefix(entryField_->text());
  completer->complete();
}

bool pvCBTable::eventFilter(QObject* watched, QEvent* event) {
  if (watched == entryField_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool list = key->key() == Qt::Key_Up || key->key() == Qt::Key_Down ||
                      key->key() == Qt::Key_PageUp || key->key() == Qt::Key_PageDown ||
                      key->key() == Qt::Key_F4;
    const bool completing = entryField_->completer() && entryField_->completer()->popup() &&
                            entryField_->completer()->popup()->isVisible();
    if (list && !completing) {
      keyPressEvent(key);
      return true;
    }
  }
  return QComboBox::eventFilter(watched, event);
}

void pvCBTable::resizeEvent(QResizeEvent* event) {
  QComboBox::resizeEvent(event);
  if (!entryField_) return;
  QStyleOptionComboBox option;
  initStyleOption(&option);
  entryField_->setGeometry(
      style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this));
}

QSize pvCBTable::sizeHint() const {
  const QFontMetrics metrics = fontMetrics();
  return QSize(metrics.averageCharWidth() * 40, metrics.height() + 8);
}

QSize pvCBTable::minimumSizeHint() const { return sizeHint(); }

void pvCBTable::SetViewAttributes(const ViewAttributes& attributes) {
  Show(winctl::LoadKeyListing(attributes.attributes));
}

void pvCBTable::Show(winctl::KeyListing listing) {
  // Blocking signals also silences currentIndexChanged, which otherwise fills the entry field, so
  // the text is set explicitly at the end.
  const QSignalBlocker quiet(this);
  rows_ = std::move(listing.rows);
  entryModel_->SetEntries(std::move(listing.entries), std::move(listing.bytes));
  SelectRow(listing.selected);
  if (entryField_) entryField_->setText(currentIndex() < 0 ? QString() : itemText(currentIndex()));
}

long pvCBTable::SelectedRow() const {
  const int entry = currentIndex();
  if (!entryModel_->Offered(entry)) return -1;
  // Text typed into the entry that is not the selected entry selects nothing.
  if (entryField_ && entryField_->text() != itemText(entry)) return -1;
  return entryModel_->Entries()[static_cast<std::size_t>(entry)].row;
}

// Only a row that is an entry the user could choose can be selected.
long pvCBTable::SelectRow(long row) {
  const int entry = entryModel_->EntryOfRow(row);
  setCurrentIndex(entryModel_->Offered(entry) ? entry : -1);
  return SelectedRow();
}

// For a user ID on row 4 below a key line on row 3 this gives 3. A row without an entry gives -1,
// and so does the line of a revoked key whose user IDs stand below it.
long pvCBTable::KeyRowOf(long row) const {
  const int entry = entryModel_->EntryOfRow(row);
  return entry < 0 ? -1 : entryModel_->Entries()[static_cast<std::size_t>(entry)].keyRow;
}

long pvCBTable::CopyRow(long row, char* buffer) const {
  if (row < 0 || row >= static_cast<long>(rows_.size()) || !buffer) return -1;
  return CopyListRow(rows_[static_cast<std::size_t>(row)], buffer);
}

long pvCBTable::Message(unsigned message, long wParam, void* lParam) {
  switch (message) {
    // Counts the listing's rows, not the combo box's items, so a loop up to it also reaches header
    // lines through CB_GETLBTEXT.
    case CB_GETCOUNT: return static_cast<long>(rows_.size());
    case CB_GETCURSEL: return SelectedRow();
    case CB_GETLBTEXT: return CopyRow(wParam, static_cast<char*>(lParam));
    case CB_GETITEMDATA: return KeyRowOf(wParam);
    case CB_SETCURSEL: return SelectRow(wParam);
    default: return AnswerText(message, wParam, lParam);
  }
}

// The window text is the entry's text, or the chosen entry's in a list.
long pvCBTable::AnswerText(unsigned message, long wParam, void* lParam) {
  QString text = entryField_ ? entryField_->text() : currentText();
  long result = 0;
  if (!AnswerTextMessage(message, wParam, lParam, text, &result)) return 0;
  // The current index stays as it is: with a text other than the selected entry's, SelectedRow
  // answers -1.
  if (message == WM_SETTEXT && entryField_) entryField_->setText(text);
  return result;
}
