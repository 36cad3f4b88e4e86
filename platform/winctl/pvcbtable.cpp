/*
 * Turns a loaded key listing into a combo box whose list holds user IDs while the program speaks
 * in listing rows. Show hands the entries to KeyEntryModel, and the row lookups go through
 * EntryOfRow, so the messages take and give row numbers and never entry indices. Typing runs
 * Narrow, which searches the model, silently selects the first entry on offer and shows the
 * matches through KeyMatchModel in a completer's popup. The current index, the field's text and
 * narrowedBy_ together make up the selection, so code that changes one must keep the others in
 * step, as SelectedRow compares them.
 */
#include "pvcbtable.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <algorithm>

namespace {

const WindowClassRegistration registration{"pvCBTable", FactoryOf<pvCBTable>()};

constexpr int kVisibleRows = 12;

}  // namespace

// The entries' string views point into the bytes, so both are replaced within one reset and a view
// never reads a mixed state. Emptying folded_ makes the next Find build it from the new bytes.
void KeyEntryModel::SetEntries(std::vector<winctl::KeyEntry> entries,
                               std::shared_ptr<const std::string> bytes) {
  beginResetModel();
  entries_ = std::move(entries);
  bytes_ = std::move(bytes);
  folded_.clear();
  endResetModel();
}

// The range test comes first, so callers may pass the -1 that currentIndex and EntryOfRow give for
// no entry.
bool KeyEntryModel::Offered(int entry) const {
  return entry >= 0 && entry < static_cast<int>(entries_.size()) &&
         (offerUnusable_ ||
          entries_[static_cast<std::size_t>(entry)].state == winctl::KeyState::Usable);
}

// A binary search, which needs the entries in ascending order of row. With entries on rows 3, 4
// and 7, row 4 gives entry 1, while row 5 lands on the entry of row 7 and gives -1.
int KeyEntryModel::EntryOfRow(long row) const {
  const auto found = std::lower_bound(
      entries_.begin(), entries_.end(), row,
      [](const winctl::KeyEntry& entry, long wanted) { return entry.row < wanted; });
  return found != entries_.end() && found->row == row ? static_cast<int>(found - entries_.begin())
                                                      : -1;
}

std::vector<int> KeyEntryModel::Find(const QString& typed, const std::vector<int>* within) const {
  if (!bytes_) return {};
  // Folding keeps the length, so differing sizes mean that the folded copy has not been made since
  // SetEntries emptied it.
  if (folded_.size() != bytes_->size())
    const_cast<KeyEntryModel*>(this)->folded_ = winctl::FoldCase(*bytes_);
  // The same local encoding as data() reads entries with. The named array keeps the bytes alive
  // while the search looks at them through a view.
  const QByteArray text = typed.toLocal8Bit();
  return winctl::FindKeyEntries(
      entries_, *bytes_, folded_,
      std::string_view(text.constData(), static_cast<std::size_t>(text.size())), within);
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
  // An entry without flags is drawn greyed and cannot be chosen by mouse or keys.
  if (!Offered(index.row())) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void KeyMatchModel::SetMatches(std::vector<int> matches) {
  beginResetModel();
  matches_ = std::move(matches);
  endResetModel();
}

int KeyMatchModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(matches_.size());
}

QVariant KeyMatchModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(matches_.size())) return QVariant();
  const int entry = matches_[static_cast<std::size_t>(index.row())];
  // This index is what ChooseEntry and setCurrentIndex take. It must be answered here, as the
  // whole model gives a listing row for the same role.
  if (role == Qt::UserRole) return entry;
  return all_.data(all_.index(entry), role);
}

Qt::ItemFlags KeyMatchModel::flags(const QModelIndex& index) const {
  if (!index.isValid() || index.row() >= static_cast<int>(matches_.size())) return Qt::NoItemFlags;
  return all_.flags(all_.index(matches_[static_cast<std::size_t>(index.row())]));
}

pvCBTable::pvCBTable(const ControlSpec& spec, QWidget* parent)
    : QComboBox(parent), entryModel_(new KeyEntryModel(this, !spec.HasStyle("recipients"))) {
  setModel(entryModel_);
  setMaxVisibleItems(kVisibleRows);
  MakeEntryField();
  // Qt emits activated for a choice by the user, not for setCurrentIndex, so a selection set by
  // the program sends no notification.
  connect(this, &QComboBox::activated, this, [this] { NotifyParent(this, CBN_SELCHANGE); });
}

// The entry shows the chosen entry's text and takes the keys; the arrow
// keys, Page Up and Down, F4 and Alt+Down still move through the list or
// open it, while no narrowed list is shown.
void pvCBTable::MakeEntryField() {
  entryField_ = new QLineEdit(this);
  entryField_->setFrame(false);
  // The filled background hides the text that the combo box itself paints under the field.
  entryField_->setAutoFillBackground(true);
  setFocusProxy(entryField_);
  entryField_->installEventFilter(this);
  // Runs when the index changes with signals on. Narrow and the highlighting handler block the
  // table's signals, or the typed text would be overwritten here at every letter.
  connect(this, &QComboBox::currentIndexChanged, entryField_, [this](int entry) {
    entryField_->setText(entry < 0 ? QString() : itemText(entry));
    narrowedBy_.clear();
  });
  // textEdited reports the user's edits alone, so the setText calls in this class do not start a
  // search.
  connect(entryField_, &QLineEdit::textEdited, this, &pvCBTable::Narrow);
}

// The narrowed list is a completer's popup over the matches, fed by Narrow
// rather than by the entry field (which would search the whole list again
// for every letter, through Qt strings).
void pvCBTable::MakeNarrowedList() {
  matchModel_ = new KeyMatchModel(this, *entryModel_);
  narrowed_ = new QCompleter(matchModel_, this);
  // The matches are already found by Find, so the completer must show its model as it stands and
  // not filter it again.
  narrowed_->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
  narrowed_->setMaxVisibleItems(kVisibleRows);
  narrowed_->setWidget(entryField_);
  auto* list = qobject_cast<QListView*>(narrowed_->popup());
  // Lets the list measure one row and use its size for the others, which keeps a long list quick
  // to open.
  if (list) list->setUniformItemSizes(true);
  // After the completer's own filter, so it comes first: Return picks.
  narrowed_->popup()->installEventFilter(this);
  const auto entryOf = [](const QModelIndex& index) { return index.data(Qt::UserRole).toInt(); };
  connect(narrowed_, qOverload<const QModelIndex&>(&QCompleter::activated), this,
          [this, entryOf](const QModelIndex& index) { ChooseEntry(entryOf(index)); });
  // Moving through the narrowed list chooses, the typed text staying.
  connect(narrowed_, qOverload<const QModelIndex&>(&QCompleter::highlighted), this,
          [this, entryOf](const QModelIndex& index) {
            const QString typed = entryField_->text();
            const QSignalBlocker quiet(this);
            setCurrentIndex(entryOf(index));
            // SelectedRow accepts a text that differs from the entry's only while it equals
            // narrowedBy_.
            narrowedBy_ = typed;
          });
}

void pvCBTable::Narrow(const QString& typed) {
  if (!narrowed_) MakeNarrowedList();
  std::vector<int> matches;
  if (typed.isEmpty()) {
    matches.resize(entryModel_->Entries().size());
    for (std::size_t i = 0; i < matches.size(); ++i) matches[i] = static_cast<int>(i);
  } else {
    // What holds the longer text holds the part typed before.
    const bool longer = !narrowedBy_.isEmpty() && typed.contains(narrowedBy_) &&
                        !typed.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    // After "Al", "Ali" is searched among the matches of "Al" alone. "0x1A" is searched among all
    // entries, because it stands for key IDs holding "1A", which need not be among the matches of
    // "0x".
    matches = entryModel_->Find(typed, longer ? &matchesOfNarrowedBy_ : nullptr);
  }
  const auto first = std::find_if(matches.begin(), matches.end(),
                                  [this](int entry) { return entryModel_->Offered(entry); });
  // A position among the matches, while *first is an index among all entries. With matches 2, 5
  // and 9 and entry 2 not on offer, firstRow is 1 and *first is 5.
  const int firstRow = first == matches.end() ? -1 : static_cast<int>(first - matches.begin());
  {
    const QSignalBlocker quiet(this);
    // The test of firstRow comes before *first is read, as first is the end iterator when no match
    // can be chosen. An empty text lists everything and selects nothing.
    setCurrentIndex(typed.isEmpty() || firstRow < 0 ? -1 : *first);
  }
  narrowedBy_ = typed;
  // Replaced only after Find has returned, since Find may have been reading it, and copied before
  // the next line moves the matches away.
  matchesOfNarrowedBy_ = matches;
  matchModel_->SetMatches(std::move(matches));
  if (matchModel_->rowCount() == 0) {
    narrowed_->popup()->hide();
    return;
  }
  // Under the whole table, as wide as it.
  narrowed_->complete(QRect(entryField_->mapFrom(this, QPoint(0, 0)), size()));
  // The popup shows the completer's own model, so the index must come from there. With no entry on
  // offer the invalid index leaves Return nothing to pick.
  narrowed_->popup()->setCurrentIndex(
      firstRow < 0 ? QModelIndex() : narrowed_->completionModel()->index(firstRow, 0));
}

void pvCBTable::ChooseEntry(int entry) {
  if (!entryModel_->Offered(entry)) return;
  setCurrentIndex(entry);
  // Set by hand because Narrow may have made this entry current already; setCurrentIndex then
  // emits nothing and the typed text would stay.
  entryField_->setText(itemText(entry));
  narrowedBy_.clear();
  // setCurrentIndex does not emit this, and the notification to the dialog hangs on it.
  Q_EMIT activated(entry);
}

bool pvCBTable::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QComboBox::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  const bool shown = narrowed_ && narrowed_->popup()->isVisible();
  if (shown && watched == narrowed_->popup() &&
      (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
    // The highlighted entry, else the first that can be chosen, is picked:
    // chosen, then Return goes on to the dialog's default button.
    const QModelIndex current = narrowed_->popup()->currentIndex();
    // The list is closed before the key is sent on, so that this filter finds it hidden and lets
    // Return through to the entry field.
    narrowed_->popup()->hide();
    if (current.isValid()) ChooseEntry(current.data(Qt::UserRole).toInt());
    QKeyEvent press(QEvent::KeyPress, key->key(), key->modifiers());
    QCoreApplication::sendEvent(entryField_, &press);
    // Stops the completer's own filter from handling the same key a second time.
    return true;
  }
  if (watched == entryField_ && !shown) {
    const bool list = key->key() == Qt::Key_Up || key->key() == Qt::Key_Down ||
                      key->key() == Qt::Key_PageUp || key->key() == Qt::Key_PageDown ||
                      key->key() == Qt::Key_F4;
    if (list) {
      // The entry field holds the focus, so the combo box gets these keys only by this direct
      // call. Home, End and the letters stay with the field.
      keyPressEvent(key);
      return true;
    }
  }
  return QComboBox::eventFilter(watched, event);
}

void pvCBTable::resizeEvent(QResizeEvent* event) {
  QComboBox::resizeEvent(event);
  // A resize may come before the constructor has made the field.
  if (!entryField_) return;
  QStyleOptionComboBox option;
  initStyleOption(&option);
  // The style's text area leaves the drop-down arrow uncovered, so it still takes clicks.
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
  // Blocks the table's signals but not the model's, so the list follows the reset while the dialog
  // hears nothing. The field's text must therefore be set by hand below.
  const QSignalBlocker quiet(this);
  rows_ = std::move(listing.rows);
  entryModel_->SetEntries(std::move(listing.entries), std::move(listing.bytes));
  // Must follow SetEntries, as the row is looked up among the new entries.
  SelectRow(listing.selected);
  entryField_->setText(currentIndex() < 0 ? QString() : itemText(currentIndex()));
  // What is typed first replaces the loaded selection's text.
  entryField_->selectAll();
  narrowedBy_.clear();
}

long pvCBTable::SelectedRow() const {
  const int entry = currentIndex();
  if (!entryModel_->Offered(entry)) return -1;
  // Text typed into the entry selects nothing, unless it narrowed the list
  // and so chose the first entry that holds it.
  const QString typed = entryField_->text();
  if (typed != itemText(entry) && (narrowedBy_.isEmpty() || typed != narrowedBy_)) return -1;
  return entryModel_->Entries()[static_cast<std::size_t>(entry)].row;
}

// Only a row that is an entry the user could choose can be selected.
long pvCBTable::SelectRow(long row) {
  const int entry = entryModel_->EntryOfRow(row);
  // A row without an entry, or with one not on offer, clears the selection instead of keeping the
  // old one.
  setCurrentIndex(entryModel_->Offered(entry) ? entry : -1);
  return SelectedRow();
}

long pvCBTable::KeyRowOf(long row) const {
  const int entry = entryModel_->EntryOfRow(row);
  return entry < 0 ? -1 : entryModel_->Entries()[static_cast<std::size_t>(entry)].keyRow;
}

// Works for header and blank lines too, as it reads the rows and not the entries. The buffer must
// have room for kListRowLength bytes and the closing zero.
long pvCBTable::CopyRow(long row, char* buffer) const {
  if (row < 0 || row >= static_cast<long>(rows_.size()) || !buffer) return -1;
  return CopyListRow(rows_[static_cast<std::size_t>(row)], buffer);
}

long pvCBTable::CopyUserId(long row, char* buffer) const {
  const int entry = entryModel_->EntryOfRow(row);
  if (entry < 0 || !buffer) return -1;
  return CopyListRow(entryModel_->Entries()[static_cast<std::size_t>(entry)].userId, buffer);
}

long pvCBTable::Message(unsigned message, long wParam, void* lParam) {
  switch (message) {
    // Counts rows, not the entries the user sees, so it bounds the row numbers that the other
    // messages take.
    case CB_GETCOUNT: return static_cast<long>(rows_.size());
    case CB_GETCURSEL: return SelectedRow();
    case CB_GETLBTEXT: return CopyRow(wParam, static_cast<char*>(lParam));
    case CB_GETITEMDATA: return KeyRowOf(wParam);
    case CB_GETUSERID: return CopyUserId(wParam, static_cast<char*>(lParam));
    case CB_SETCURSEL: return SelectRow(wParam);
    default: return AnswerText(message, wParam, lParam);
  }
}

// The window text is the entry's text, or the chosen entry's in a list.
long pvCBTable::AnswerText(unsigned message, long wParam, void* lParam) {
  QString text = entryField_->text();
  long result = 0;
  if (!AnswerTextMessage(message, wParam, lParam, text, &result)) return 0;
  // The message worked on a copy, so a new text must be put back. It leaves the current index
  // alone, and SelectedRow gives -1 if the text no longer fits it.
  if (message == WM_SETTEXT) entryField_->setText(text);
  return result;
}
