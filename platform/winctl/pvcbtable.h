// The key table: a drop-down list over the rows of a key listing (see
// keylisting.h for how lines become rows and entries), with an entry field
// to find a key in. The program reads the choice by row:
// CB_GETCURSEL gives the row of the chosen entry, CB_GETLBTEXT a row's text,
// CB_GETITEMDATA the row of a row's key line (-1 for a row of no key),
// CB_GETUSERID the whole user ID a row shows (-1 for a row of no entry).
//
// The user sees entries, not rows: every user ID of every key, whole, behind
// the key's size and ID; header, count and blank lines are not shown. Keys
// that are revoked, expired or disabled are marked; with the "recipients"
// style (the encryption pickers) they are shown greyed and cannot be
// chosen. The loaded initial selection stands when its row is an entry that
// can be chosen; otherwise nothing is selected.
//
// Typing into the entry field narrows a list under it to the entries whose
// key ID or user ID holds the text (keylisting.h, FindKeyEntries), and the
// first of them that can be chosen is selected: Return picks it (the
// dialog's default button). Up and Down move through the narrowed list,
// Escape closes it; the drop-down arrow, F4 and Alt+Down show every entry.
#pragma once

#include "keylisting.h"
#include "platform/wndclass/wndclass.h"

#include <QAbstractListModel>
#include <QComboBox>

class QCompleter;
class QLineEdit;

#include <string>
#include <vector>

// The entries as read, byte for byte; each becomes a QString only when the
// list shows or searches it, so loading a listing costs little more than
// reading the file. Qt::UserRole gives an entry's row.
class KeyEntryModel : public QAbstractListModel {
 public:
  KeyEntryModel(QObject* parent, bool offerUnusable)
      : QAbstractListModel(parent), offerUnusable_(offerUnusable) {}
  void SetEntries(std::vector<winctl::KeyEntry> entries, std::shared_ptr<const std::string> bytes);
  const std::vector<winctl::KeyEntry>& Entries() const { return entries_; }
  // The entries whose key ID or user ID holds `typed`, looked for among
  // `within` when given.
  std::vector<int> Find(const QString& typed, const std::vector<int>* within) const;
  bool Offered(int entry) const;
  // The entry showing `row`, or -1.
  int EntryOfRow(long row) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  std::vector<winctl::KeyEntry> entries_;
  std::shared_ptr<const std::string> bytes_;  // what the entries point into
  std::string folded_;  // bytes_ with A to Z lowered, made at the first search
  bool offerUnusable_;
};

// Some entries of a KeyEntryModel, in its order: what the narrowed list
// shows. Qt::UserRole gives an entry's index in the whole model.
class KeyMatchModel : public QAbstractListModel {
 public:
  KeyMatchModel(QObject* parent, const KeyEntryModel& all)
      : QAbstractListModel(parent), all_(all) {}
  void SetMatches(std::vector<int> matches);
  const std::vector<int>& Matches() const { return matches_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  const KeyEntryModel& all_;
  std::vector<int> matches_;
};

class pvCBTable : public QComboBox, public ControlWindow {
 public:
  pvCBTable(const ControlSpec& spec, QWidget* parent);

  // Loads the rows from the attribute text ("@TBL(...)..."), replacing any.
  void SetViewAttributes(const ViewAttributes& attributes) override;
  long Message(unsigned message, long wParam, void* lParam) override;

  // From the font alone: the template gives the table its size, and
  // measuring 896 entries would cost more than loading them.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void MakeEntryField();
  void MakeNarrowedList();
  void Narrow(const QString& typed);
  void ChooseEntry(int entry);
  void Show(winctl::KeyListing listing);
  long SelectedRow() const;
  long SelectRow(long row);
  long KeyRowOf(long row) const;
  long CopyRow(long row, char* buffer) const;
  long CopyUserId(long row, char* buffer) const;
  long AnswerText(unsigned message, long wParam, void* lParam);

  std::vector<std::string> rows_;
  KeyEntryModel* entryModel_;
  // The entry field, laid over a plain list's text: Qt's own editable combo
  // box builds its popup and a completer at once, which costs more than the
  // whole listing.
  QLineEdit* entryField_ = nullptr;
  // The narrowed list, made at the first letter typed.
  KeyMatchModel* matchModel_ = nullptr;
  QCompleter* narrowed_ = nullptr;
  QString narrowedBy_;  // the text that narrowed the list and chose its first entry
  std::vector<int> matchesOfNarrowedBy_;
};
