#include "keypick.h"

#include "keyid.h"
#include "platform/dos/dos.h"
#include "platform/winctl/keylisting.h"
#include "platform/wndclass/wndclass.h"
#include "runner/myfuncs.h"
#include "settings/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <QLineEdit>

#include <cerrno>
#include <cstdint>
#include <cstring>

std::string PickedUserId;

namespace {

constexpr int kKeyTable = 101;

// Why the key table cannot show the listing `path`, or empty when it can
// (a missing listing is no fault of its own: the picker is then empty).
std::string WhyListingNotShown(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  if (S_ISDIR(info.st_mode)) return "it is a folder";
  if (static_cast<std::uintmax_t>(info.st_size) > winctl::kMaxListingBytes)
    return "it holds " + std::to_string(info.st_size) + " bytes, more than the " +
           std::to_string(winctl::kMaxListingBytes) + " a picker takes";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return {};
}

// A refresh still running is waited for, so the picker shows the finished
// listing; a listing of another key ring than the jobs use, or older than
// that ring, is made again first, and one the key table cannot show is
// told. The key table reads the listing from the current directory, but
// the listing lives in the home directory, and a Browse may have left
// another directory current, which later steps rely on: the picker runs in
// the home directory and the directory that was current is restored after
// it.
int RunInHomeDirectory(PVKeyPickerDlg* picker) {
  const std::string current = dos::getcurdir();
  WaitForListingRefresh();
  if (ListingIsStale()) {
    myUpdate();
    WaitForListingRefresh();
  }
  const std::string listing = home_dir + "/" + kListingFile;
  if (const std::string why = WhyListingNotShown(listing); !why.empty())
    MessageBox(picker->Parent ? picker->Parent->HWindow : nullptr,
               "The key listing " + listing + " cannot be shown: " + why + ".",
               "Tavrin(tm) 3.1 - View Key Names List", MB_OK | MB_ICONEXCLAMATION);
  dos::chdir(home_dir);
  const int result = GetModule()->ExecDialog(picker);
  dos::chdir(current);
  return result;
}

// True when the key table shows a key: some row belongs to a key line. The
// first key line comes a few rows from the top, so this stops early.
bool ListsAnyKey(HWND picker) {
  const long rows = SendDlgItemMessage(picker, kKeyTable, CB_GETCOUNT, 0, nullptr);
  for (long row = 0; row < rows; ++row)
    if (SendDlgItemMessage(picker, kKeyTable, CB_GETITEMDATA, row, nullptr) >= 0) return true;
  return false;
}

// The line under the key table of a picker over a listing of no key: its
// words wrap within the table's width, and the buttons and the window's
// bottom move down to make room for it.
void ShowNoKeysListed(HWND picker, const std::string& keyring) {
  QWidget* table = FindControl(picker, kKeyTable);
  if (!table) return;
  QWidget* surface = table->parentWidget();
  auto* label = new QLabel(surface);
  label->setObjectName(QStringLiteral("NoKeysListed"));
  label->setWordWrap(true);
  label->setText(QString::fromLocal8Bit("No keys are listed from the key ring '" + keyring +
                                        "'. To use another key ring, set PGPPath in "
                                        "Preferences to the directory that holds it."));
  const int gap = table->height() / 2;
  const int height = label->heightForWidth(table->width());
  label->setGeometry(table->x(), table->geometry().bottom() + 1 + gap, table->width(), height);
  label->show();
  const int room = height + gap;
  for (const int button : {IDOK, IDCANCEL})
    if (QWidget* widget = FindControl(picker, button))
      widget->move(widget->pos() + QPoint(0, room));
  surface->resize(surface->width(), surface->height() + room);
  QWidget* window = surface->window();
  window->setFixedSize(window->width(), window->height() + room);
}

}  // namespace

void PVKeyPickerDlg::SetupWindow() {
  PVDialog::SetupWindow();
  const std::string listing = home_dir + "/" + kListingFile;
  // A listing that cannot be shown was told when the picker opened.
  if (ListsAnyKey(HWindow) || !WhyListingNotShown(listing).empty()) return;
  const std::string keyring = KeyringOfListing(listing);
  ShowNoKeysListed(HWindow, keyring.empty() ? KeyringInUse() : keyring);
}

void PVKeyPickerDlg::Ok(TMessage& message) {
  if (message.notifyCode != 0) return;
  const long row = SendDlgItemMessage(HWindow, kKeyTable, CB_GETCURSEL, 0, nullptr);
  // The key's own line holds its key ID, also for a further user ID.
  const long keyRow = SendDlgItemMessage(HWindow, kKeyTable, CB_GETITEMDATA, row, nullptr);
  char rowText[256] = "";  // a row text and its terminator
  SendDlgItemMessage(HWindow, kKeyTable, CB_GETLBTEXT, keyRow, rowText);
  TheText1 = rowText;
  char userId[256] = "";
  SendDlgItemMessage(HWindow, kKeyTable, CB_GETUSERID, keyRow, userId);
  PickedUserId = userId;
  PVDialog::Ok(message);
}

void PVKeyPickerDlg::Cancel(TMessage& message) {
  if (message.notifyCode != 0) return;
  PVDialog::Cancel(message);
}

bool PickKeyId(PVKeyPickerDlg* picker) {
  fluff1.clear();
  PickedUserId.clear();
  if (RunInHomeDirectory(picker) != IDOK) return false;
  fluff1 = ExtractKeyId(TheText1);
  TheText1 = fluff1;
  return true;
}

void PickKeyIdInto(PVKeyPickerDlg* picker, TEdit& field) {
  const HWND caller = picker->Parent ? picker->Parent->HWindow : nullptr;  // the picker goes
  if (!PickKeyId(picker) || !IsUsableKeyId(TheText1)) return;
  field.SetText(TheText1);
  ShowWhoseKey(FindControl(caller, field.GetId()), TheText1, PickedUserId);
}

void ShowWhoseKey(QWidget* widget, const std::string& keyId, const std::string& userId) {
  if (!widget) return;
  const QString who = QString::fromLocal8Bit(userId.empty() ? keyId : userId + " (" + keyId + ")");
  widget->setToolTip(who);
  widget->setAccessibleDescription(who);
  auto* edit = qobject_cast<QLineEdit*>(widget);
  if (!edit) return;
  // Once the text is no longer that key ID, the field says nothing of it.
  edit->setProperty("velk30PickedKeyId", QString::fromStdString(keyId));
  if (edit->property("velk30WatchesPick").toBool()) return;
  edit->setProperty("velk30WatchesPick", true);
  QObject::connect(edit, &QLineEdit::textChanged, edit, [edit](const QString& text) {
    if (text == edit->property("velk30PickedKeyId").toString()) return;
    edit->setToolTip(QString());
    edit->setAccessibleDescription(QString());
  });
}
