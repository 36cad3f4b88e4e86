// Opening the signed-encryption picker (dialog 2800) on a listing of 896
// key lines just under the 64,000-byte limit, next to its floor: reading the
// same file and splitting it into lines and words once. Goal: within twice
// the floor. The key table's own share (made and loaded without its dialog)
// is reported too, apart from the cost of building the dialog around it.
#include "bench.h"

#include "fileops/dlg4name.h"
#include "platform/dos/dos.h"
#include "platform/pvplus/pvplus.h"
#include "platform/wndclass/wndclass.h"

#include <QApplication>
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

double Milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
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
  view.attributes = "@TBL(pgpkeys.tab)@DLM(   )@INIT(3)@DISPLAY(2,4,5,6)";
  const Clock::time_point start = Clock::now();
  QWidget* table = FindWindowClass(spec.windowClass)(spec, nullptr);
  dynamic_cast<ControlWindow*>(table)->SetViewAttributes(view);
  const double elapsed = Milliseconds(Clock::now() - start);
  delete table;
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

  std::vector<double> floor, table, open;
  for (int round = 0; round < kRounds; ++round) {
    const Clock::time_point start = Clock::now();
    ReadAndSplit("pgpkeys.tab");
    floor.push_back(Milliseconds(Clock::now() - start));
    table.push_back(LoadTable());
    open.push_back(OpenPicker());
  }
  dos::chdir(previous);
  bench::Report("picker_open_2800_median", Median(open), "ms");
  bench::Report("picker_key_table_load_median", Median(table), "ms");
  bench::Report("picker_read_and_split_floor_median", Median(floor), "ms");
  bench::Report("picker_open_over_floor", Median(open) / Median(floor), "x");
  bench::Report("picker_key_table_over_floor", Median(table) / Median(floor), "x");
}
