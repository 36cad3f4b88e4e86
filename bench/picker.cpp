// Opening the signed-encryption picker (dialog 2800) on a listing of 896
// key lines just under the 64,000-byte limit, next to its floor: reading the
// same file and splitting it into lines and words once. Goal: within twice
// the floor. The shares are reported too: the key table (made and loaded
// without its dialog) and, within it, the listing's rows and entries read
// without any widget. The bare dialog is the least any such window costs: a
// dialog holding a line edit with one entry's text and two push buttons,
// shown, nothing read; the listing and the bare dialog together are the
// picker's practical lower bound. Beside them, the picker written the plain
// Qt way: a dialog with an editable combo box filled with addItems() from the
// same file, and two buttons, timed in rounds of its own. One warm-up round,
// then the others alternate.
#include "bench.h"

#include "fileops/dlg4name.h"
#include "platform/dos/dos.h"
#include "platform/pvplus/pvplus.h"
#include "platform/winctl/keylisting.h"
#include "platform/wndclass/wndclass.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 25;
constexpr int kRows = 896;
constexpr const char* kAttributes = "@TBL(pgpkeys.tab)@DLM(   )@INIT(3)@DISPLAY(2,4,5,6)";

double Milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

using bench::Median;

// The spread: from the first to the third quartile.
double Spread(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() * 3 / 4] - values[values.size() / 4];
}

void ReportTimes(const std::string& name, const std::vector<double>& times) {
  bench::Report(name + "_median", Median(times), "ms");
  bench::Report(name + "_spread", Spread(times), "ms");
}

// 896 key lines of 71 bytes each: 63,616 bytes, as pgp -kv lists them.
std::string LargeListing() {
  std::string listing;
  for (int row = 0; row < kRows; ++row) {
    char line[96];
    std::snprintf(line, sizeof line,
                  "pub  2048/%08X 2024/01/01 Key Holder %04d <holder%03d@example.org>\r\n",
                  0x10000000u + static_cast<unsigned>(row), row, row);
    listing += line;
  }
  return listing;
}

// The floor: the file read and cut into lines and blank-separated words.
std::size_t ReadAndSplit(const char* name) {
  std::ifstream in(name, std::ios::binary);
  std::string bytes(64000, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  std::vector<std::string_view> words;
  const std::string_view text(bytes);
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = std::min(text.find('\r', start), text.size());
    for (std::size_t i = text.find_first_not_of(' ', start); i < end;) {
      const std::size_t stop = std::min(text.find(' ', i), end);
      words.push_back(text.substr(i, stop - i));
      i = text.find_first_not_of(' ', stop);
    }
    start = end + 2;
  }
  return words.size();
}

// From construction until the picker is shown with its rows, then closed.
double OpenPicker() {
  const Clock::time_point start = Clock::now();
  Clock::time_point shown;
  QTimer::singleShot(0, [&] {
    shown = Clock::now();
    const auto view = reinterpret_cast<HWND>(QApplication::activeModalWidget());
    if (SendDlgItemMessage(view, 101, CB_GETCOUNT, 0, nullptr) != kRows)
      std::fprintf(stderr, "picker_open: the picker does not list %d rows\n", kRows);
    PVDialogOf(VWGETVIEW(view))->Command(IDCANCEL);
  });
  GetModule()->ExecDialog(new PVDLg4NameListDlg(nullptr, 2800));
  return Milliseconds(shown - start);
}

// The key table on its own, as the picker's template makes it: created,
// then loaded from its attribute text.
double LoadTable() {
  ControlSpec spec;
  spec.id = 101;
  spec.windowClass = "pvCBTable";
  spec.styles = {"dropdown"};
  ViewAttributes view;
  view.attributes = kAttributes;
  const Clock::time_point start = Clock::now();
  QWidget* table = FindWindowClass(spec.windowClass)(spec, nullptr);
  dynamic_cast<ControlWindow*>(table)->SetViewAttributes(view);
  const double elapsed = Milliseconds(Clock::now() - start);
  delete table;
  return elapsed;
}

// The bare dialog, from construction until it is shown.
double OpenBareDialog() {
  const Clock::time_point start = Clock::now();
  Clock::time_point shown;
  QDialog dialog;
  auto* entry = new QLineEdit(&dialog);
  entry->setGeometry(10, 10, 400, 24);
  entry->setText(QStringLiteral("2048/10000003 Key Holder 0003 <holder003@example.org>"));
  (new QPushButton(QStringLiteral("OK"), &dialog))->setGeometry(100, 50, 80, 30);
  (new QPushButton(QStringLiteral("Cancel"), &dialog))->setGeometry(200, 50, 80, 30);
  dialog.setFixedSize(420, 100);
  QTimer::singleShot(0, [&] {
    shown = Clock::now();
    dialog.reject();
  });
  dialog.exec();
  return Milliseconds(shown - start);
}

// The plain Qt picker, from reading the file until it is shown.
double OpenPlainQtPicker() {
  const Clock::time_point start = Clock::now();
  Clock::time_point shown;
  QDialog dialog;
  auto* table = new QComboBox(&dialog);
  table->setEditable(true);
  table->setGeometry(10, 10, 400, 24);
  std::ifstream in("pgpkeys.tab", std::ios::binary);
  QStringList rows;
  for (std::string line; std::getline(in, line);) {
    const QStringList words = QString::fromLocal8Bit(line).split(' ', Qt::SkipEmptyParts);
    QStringList row;
    for (int word : {1, 3, 4, 5})
      if (word < words.size()) row << words[word];
    rows << row.join(' ');
  }
  table->addItems(rows);
  table->setCurrentIndex(3);
  (new QPushButton(QStringLiteral("OK"), &dialog))->setGeometry(100, 50, 80, 30);
  (new QPushButton(QStringLiteral("Cancel"), &dialog))->setGeometry(200, 50, 80, 30);
  QTimer::singleShot(0, [&] {
    shown = Clock::now();
    if (table->count() != kRows)
      std::fprintf(stderr, "picker_open: the plain picker does not list %d rows\n", kRows);
    dialog.reject();
  });
  dialog.exec();
  return Milliseconds(shown - start);
}

double LoadListing() {
  const Clock::time_point start = Clock::now();
  const winctl::KeyListing listing = winctl::LoadKeyListing(kAttributes);
  const double elapsed = Milliseconds(Clock::now() - start);
  if (listing.rows.size() != kRows || listing.entries.size() != kRows)
    std::fprintf(stderr, "picker_open: the listing does not give %d rows and entries\n", kRows);
  return elapsed;
}

}  // namespace

VELK30_BENCHMARK(picker_open) {
  LoadLibrary("bwcc.dll");
  LoadLibrary("winctl.dll");
  QTemporaryDir dir;
  const std::string previous = dos::getcurdir();
  dos::chdir(dir.path().toStdString());
  std::ofstream("pgpkeys.tab", std::ios::binary) << LargeListing();

  std::vector<double> floor, listing, table, open, bare, plain;
  for (int round = 0; round <= kRounds; ++round) {
    const Clock::time_point start = Clock::now();
    ReadAndSplit("pgpkeys.tab");
    const double floorTime = Milliseconds(Clock::now() - start);
    const double listingTime = LoadListing();
    const double tableTime = LoadTable();
    const double openTime = OpenPicker();
    const double bareTime = OpenBareDialog();
    if (round == 0) continue;  // the warm-up
    floor.push_back(floorTime);
    listing.push_back(listingTime);
    table.push_back(tableTime);
    open.push_back(openTime);
    bare.push_back(bareTime);
  }
  // Apart, as its allocations would slow the others down.
  for (int round = 0; round <= kRounds; ++round)
    if (const double plainTime = OpenPlainQtPicker(); round > 0) plain.push_back(plainTime);
  dos::chdir(previous);
  ReportTimes("picker_open_2800", open);
  ReportTimes("picker_key_table_load", table);
  ReportTimes("picker_listing_rows_and_entries", listing);
  ReportTimes("picker_read_and_split_floor", floor);
  ReportTimes("picker_bare_qt_dialog", bare);
  ReportTimes("picker_plain_qt_dialog", plain);
  bench::Report("picker_open_over_floor", Median(open) / Median(floor), "x");
  bench::Report("picker_key_table_over_floor", Median(table) / Median(floor), "x");
  bench::Report("picker_listing_over_floor", Median(listing) / Median(floor), "x");
  bench::Report("picker_listing_and_bare_dialog_over_floor",
                (Median(listing) + Median(bare)) / Median(floor), "x");
  bench::Report("picker_open_over_plain_qt", Median(open) / Median(plain), "x");
}
