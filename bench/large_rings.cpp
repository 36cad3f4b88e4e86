// Key rings of real size: 1,000, 10,000 and 50,000 keys (VELK30_BENCH_KEYS,
// e.g. "1000,10000", chooses), each a key box made once by
// scripts/make-keyring.sh and kept in $XDG_CACHE_HOME/velk30-bench (else
// ~/.cache/velk30-bench), copied into a GnuPG home of its own. For each
// size, after one warm-up round the two sides alternate, 15 rounds (7 at
// 50,000 keys), and each prints its median and spread (first to third
// quartile) in milliseconds, and the ratio of the medians:
//
//   rings_refresh_<n>          myUpdate and its wait: "update.bat" run by
//                              dosbat, pgp -kv into pgpkeys.tab; beside
//                              gpg --list-keys of the same ring into a file
//   rings_picker_open_<n>      the signed-encryption picker (2800) from
//                              construction until it is shown with every
//                              key; beside a plain Qt dialog, an editable
//                              QComboBox filled with addItems() from the
//                              same listing, and two buttons
//   rings_keystroke_first_<n>  "m" typed into the picker's entry (every key
//                              holds it) until the narrowed list is laid
//                              out and painted; beside picking the rows
//                              that hold it out of the same rows (Qt
//                              strings) in a plain loop
//   rings_keystroke_last_<n>   the last letter of "member 432": the list
//                              narrowed to a handful; beside the same loop
#include "bench.h"

#include "fileops/dlg4name.h"
#include "platform/dos/dos.h"
#include "platform/pvplus/pvplus.h"
#include "platform/wndclass/wndclass.h"
#include "runner/myfuncs.h"
#include "settings/settings.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

double Quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5)];
}

// Times `ours` and `floor` in turns after one warm-up round of each, then
// prints both medians with their spreads and the ratio.
void Compare(const std::string& name, int rounds, const std::function<double()>& ours,
             const std::function<double()>& floor) {
  std::vector<double> a, b;
  for (int round = 0; round <= rounds; ++round) {
    const double x = ours();
    const double y = floor();
    if (round == 0) continue;
    a.push_back(x);
    b.push_back(y);
  }
  bench::Report(name + "_median", Quantile(a, 0.5), "ms");
  bench::Report(name + "_spread", Quantile(a, 0.75) - Quantile(a, 0.25), "ms");
  bench::Report(name + "_floor_median", Quantile(b, 0.5), "ms");
  bench::Report(name + "_floor_spread", Quantile(b, 0.75) - Quantile(b, 0.25), "ms");
  bench::Report(name + "_over_floor", Quantile(a, 0.5) / Quantile(b, 0.5), "x");
}

int Run(const QString& program, const QStringList& arguments, const QString& output = {}) {
  QProcess process;
  if (!output.isEmpty()) process.setStandardOutputFile(output);
  process.setStandardErrorFile(QProcess::nullDevice());
  process.start(program, arguments);
  process.waitForFinished(-1);
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The rows of the listing as the plain Qt picker shows them: words 2, 4, 5
// and 6 of each line.
QStringList PlainRows(const std::string& listing) {
  std::ifstream in(listing, std::ios::binary);
  QStringList rows;
  for (std::string line; std::getline(in, line);) {
    const QStringList words = QString::fromLocal8Bit(line).split(' ', Qt::SkipEmptyParts);
    QStringList shown;
    for (int word : {1, 3, 4, 5})
      if (word < words.size()) shown << words[word];
    rows << shown.join(' ');
  }
  return rows;
}

// On a real display (the xcb platform) a window is timed until the display
// server has shown it (its first expose) and it is painted there.
bool OnDisplay() { return QGuiApplication::platformName() == QStringLiteral("xcb"); }

void PaintNow(QWidget* window) {
  if (!OnDisplay() || !window || !window->windowHandle()) return;
  const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(5);
  while (!window->windowHandle()->isExposed() && Clock::now() < giveUp)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  window->repaint();
  QCoreApplication::sendPostedEvents();
}

double OpenPicker(int keys) {
  const Clock::time_point start = Clock::now();
  Clock::time_point shown;
  QTimer::singleShot(0, [&] {
    PaintNow(QApplication::activeModalWidget());
    shown = Clock::now();
    const auto view = reinterpret_cast<HWND>(QApplication::activeModalWidget());
    if (static_cast<int>(static_cast<QComboBox*>(FindControl(view, 101))->count()) != keys)
      std::fprintf(stderr, "rings: the picker does not list %d keys\n", keys);
    PVDialogOf(VWGETVIEW(view))->Command(IDCANCEL);
  });
  GetModule()->ExecDialog(new PVDLg4NameListDlg(nullptr, 2800));
  return Milliseconds(shown - start);
}

double OpenPlainPicker(const std::string& listing) {
  const Clock::time_point start = Clock::now();
  Clock::time_point shown;
  QDialog dialog;
  auto* table = new QComboBox(&dialog);
  table->setEditable(true);
  table->setGeometry(10, 10, 400, 24);
  table->addItems(PlainRows(listing));
  table->setCurrentIndex(3);
  (new QPushButton(QStringLiteral("OK"), &dialog))->setGeometry(100, 50, 80, 30);
  (new QPushButton(QStringLiteral("Cancel"), &dialog))->setGeometry(200, 50, 80, 30);
  QTimer::singleShot(0, [&] {
    PaintNow(&dialog);
    shown = Clock::now();
    dialog.reject();
  });
  dialog.exec();
  return Milliseconds(shown - start);
}

// One key typed into the shown key table's entry, until the narrowed list
// is laid out and painted.
double Keystroke(QWidget* entry, char key) {
  const Clock::time_point start = Clock::now();
  QTest::keyClick(entry, key);
  if (QWidget* popup = QApplication::activePopupWidget()) popup->repaint();
  QCoreApplication::processEvents();
  return Milliseconds(Clock::now() - start);
}

double PlainFilter(const QStringList& rows, const QString& typed) {
  const Clock::time_point start = Clock::now();
  std::vector<int> matches;
  for (int i = 0; i < rows.size(); ++i)
    if (rows[i].contains(typed, Qt::CaseInsensitive)) matches.push_back(i);
  const double elapsed = Milliseconds(Clock::now() - start);
  if (matches.empty()) std::fprintf(stderr, "rings: nothing holds the text\n");
  return elapsed;
}

void Ring(int keys, const fs::path& work) {
  const std::string n = std::to_string(keys) + (OnDisplay() ? "_xcb" : "");
  const int rounds = keys >= 50000 ? 7 : 15;
  const fs::path gnupg = work / ("gnupg-" + n);
  fs::create_directories(gnupg);
  fs::permissions(gnupg, fs::perms::owner_all, fs::perm_options::replace);
  fs::copy_file(bench::KeyBox(keys), gnupg / "pubring.kbx");
  const QString homeArgument = QString::fromStdString(gnupg.string());
  // The first listing would otherwise pay for building the trust database.
  Run(QStringLiteral("gpg"), {"--homedir", homeArgument, "--batch", "--check-trustdb"});

  PGP_dir = gnupg.string();
  const std::string listing = home_dir + "/" + kListingFile;
  // On the display only the picker is timed: the listing is made once.
  if (OnDisplay()) {
    myUpdate();
    WaitForListingRefresh();
  } else {
    Compare(
        "rings_refresh_" + n, rounds,
        [] {
          const Clock::time_point start = Clock::now();
          myUpdate();
          WaitForListingRefresh();
          return Milliseconds(Clock::now() - start);
        },
        [&] {
          const Clock::time_point start = Clock::now();
          Run(QStringLiteral("gpg"), {"--homedir", homeArgument, "--list-keys"},
              QString::fromStdString(work.string() + "/gpg.txt"));
          return Milliseconds(Clock::now() - start);
        });
  }

  Compare(
      "rings_picker_open_" + n, rounds, [keys] { return OpenPicker(keys); },
      [&] { return OpenPlainPicker(listing); });

  // The key table on its own, shown, as the picker makes it.
  ControlSpec spec;
  spec.id = 101;
  spec.windowClass = "pvCBTable";
  spec.styles = {"dropdown", "recipients"};
  ViewAttributes view;
  view.attributes = "@TBL(pgpkeys.tab)@DLM(   )@INIT(3)@DISPLAY(2,4,5,6)";
  std::unique_ptr<QWidget> table(FindWindowClass(spec.windowClass)(spec, nullptr));
  dynamic_cast<ControlWindow&>(*table).SetViewAttributes(view);
  table->resize(400, 24);
  table->show();
  QWidget* entry = table->focusProxy();
  auto* field = static_cast<QLineEdit*>(entry);
  QStringList rows;
  for (int i = 0; i < static_cast<QComboBox*>(table.get())->count(); ++i)
    rows << static_cast<QComboBox*>(table.get())->itemText(i);
  const auto clear = [&] {
    if (QWidget* popup = QApplication::activePopupWidget()) popup->hide();
    field->clear();
    QCoreApplication::processEvents();
  };
  Compare(
      "rings_keystroke_first_" + n, rounds,
      [&] {
        clear();
        return Keystroke(entry, 'm');
      },
      [&] { return PlainFilter(rows, QStringLiteral("m")); });
  Compare(
      "rings_keystroke_last_" + n, rounds,
      [&] {
        clear();
        QTest::keyClicks(entry, QStringLiteral("member 43"));
        QCoreApplication::processEvents();
        return Keystroke(entry, '2');
      },
      [&] { return PlainFilter(rows, QStringLiteral("member 432")); });
  clear();
  table.reset();
  Run(QStringLiteral("gpgconf"), {"--homedir", homeArgument, "--kill", "all"});
}

}  // namespace

static fs::path CacheDir() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* user = std::getenv("HOME");
  return (cache && *cache ? fs::path(cache) : fs::path(user ? user : "/tmp") / ".cache") /
         "velk30-bench";
}

// The cached key box of `keys` keys, made first when missing.
fs::path bench::KeyBox(int keys) {
  const fs::path box = CacheDir() / ("pubring-" + std::to_string(keys) + ".kbx");
  if (!fs::exists(box)) {
    fs::create_directories(box.parent_path());
    std::fprintf(stderr, "velk30-bench: making %d keys once, into %s\n", keys, box.c_str());
    Run(QStringLiteral("bash"), {QStringLiteral(MAKE_KEYRING), QString::number(keys),
                                 QString::fromStdString(box.string())});
  }
  return box;
}

VELK30_BENCHMARK(rings) {
  LoadLibrary("bwcc.dll");
  LoadLibrary("winctl.dll");
  win::SetProgramFolder(bench::ProgramFolder());
  QTemporaryDir dir;
  const fs::path work = dir.path().toStdString();
  home_dir = (work / "home").string();
  fs::create_directories(home_dir);
  home_drive = PGP_drive = 1;
  const std::string previous = dos::getcurdir();
  dos::chdir(home_dir);
  std::vector<int> sizes{1000, 10000, 50000};
  if (const char* chosen = std::getenv("VELK30_BENCH_KEYS"); chosen && *chosen) {
    sizes.clear();
    std::stringstream list(chosen);
    for (std::string size; std::getline(list, size, ',');) sizes.push_back(std::stoi(size));
  }
  for (int keys : sizes) Ring(keys, work);
  dos::chdir(previous);
}
