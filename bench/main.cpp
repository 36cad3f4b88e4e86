/*
 * Benchmarks in the other files enter a shared list through Register, and main runs those named on
 * the command line, or all of them when none is named. The list must be filled before main reads
 * it. The help and list options are answered from text and that list alone, before Qt starts; the
 * benchmarks themselves run one after another in this process, under a single QApplication.
 */
#include "bench.h"

#include <QApplication>

#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// The list is a local static so that it is built on the first call. Registrations made while other
// files' globals are initialised therefore find it ready, whatever order those files come in.
std::vector<std::pair<const char*, bench::Function>>& Benchmarks() {
  static std::vector<std::pair<const char*, bench::Function>> all;
  return all;
}

// What `velk30-bench --help` prints: each benchmark and every figure it
// prints ("_median" and "_spread" follow each timed name; <n> is a number
// of keys, <s> a suffix named beside it).
constexpr const char* kHelp =
    R"(velk30-bench [NAME...]: runs the benchmarks named, or all of them
(velk30-bench --list: their names alone); each figure is printed as
"name: value unit". Timed names are followed by
_median and _spread (rounds' spread: fastest to slowest, or first to third
quartile where said).

runner_wait     waiting for a job beside a spinning wait
  runner_wait_cpu_per_second_waited, runner_wait_median_delay,
  spin_wait_cpu_per_second_waited, spin_wait_median_delay
startup         start to first window mapped, and memory 2 s later, on a
                private Xvfb, with an empty GnuPG home and (<s> = _1000_keys)
                a home of 1,000 keys with their listing
  startup_velk30<s>_ms, startup_qtfloor<s>_ms, startup_gpa<s>_ms (when GPA
  is installed), resident_velk30<s>_mib, resident_qtfloor<s>_mib,
  resident_gpa<s>_mib, startup_velk30_vs_qtfloor<s>,
  resident_velk30_vs_qtfloor<s>, startup_velk30_vs_gpa<s>,
  resident_velk30_vs_gpa<s>
picker_open     the recipient picker on an 896-row listing (offscreen)
  picker_open_2800, picker_key_table_load, picker_listing_rows_and_entries,
  picker_read_and_split_floor, picker_bare_qt_dialog,
  picker_plain_qt_dialog (each timed), picker_open_over_floor,
  picker_key_table_over_floor, picker_listing_over_floor,
  picker_listing_and_bare_dialog_over_floor, picker_open_over_plain_qt
rings           key rings of 1,000, 10,000 and 50,000 keys
                (VELK30_BENCH_KEYS=1000,10000 chooses), offscreen; each
                figure is timed beside its floor (first to third quartile)
  rings_refresh_<n>, rings_picker_open_<n>, rings_keystroke_first_<n>,
  rings_keystroke_last_<n>, each with _median, _spread, _floor_median,
  _floor_spread and _over_floor
rings_display   the picker figures of rings on a private Xvfb (xcb
                platform), each taken once the window is painted, on
                listings of 1,000 and 10,000 keys (VELK30_BENCH_KEYS)
  rings_picker_open_<n>_xcb, rings_keystroke_first_<n>_xcb,
  rings_keystroke_last_<n>_xcb, with the same endings as in rings
dir_encrypt     directory encryption of 1,000 files of 1 KB
                (VELK30_BENCH_FILES, VELK30_BENCH_S2K_COUNT,
                VELK30_BENCH_ROUNDS, VELK30_BENCH_JOBS)
  dir_encrypt_gpg_loop, dir_encrypt_durable_loop,
  dir_encrypt_job_one_at_a_time (each timed),
  dir_encrypt_one_at_a_time_over_gpg_loop,
  dir_encrypt_one_at_a_time_over_durable_loop; over consecutive jobs:
  dir_encrypt_durable_xargs_parallel, dir_encrypt_job_parallel,
  dir_encrypt_parallel_over_durable_xargs (each with _median and _spread,
  and _job1 and _job<last> for the first and the last job),
  dir_encrypt_parallel_speedup_over_gpg_loop
dir_restore     restoring 1,000 files of 1 KB that directory encryption
                made (VELK30_BENCH_FILES, VELK30_BENCH_S2K_COUNT)
  dir_restore_gpg_loop, dir_restore_gpg_xargs_parallel,
  dir_restore_velk30 (each timed),
  dir_restore_velk30_over_gpg_xargs_parallel (of the medians; and round by
  round: _by_round_median, _by_round_min, _by_round_max),
  dir_restore_velk30_speedup_over_gpg_loop
)";

}  // namespace

namespace bench {

// Keeps the pointer and not a copy of the text, so the name must live as long as the program, as a
// string literal does. The constant result lets a call serve as the initialiser of a global
// variable.
bool Register(const char* name, Function function) {
  Benchmarks().emplace_back(name, function);
  return true;
}

// Qt knows this folder only once the application object exists, so call it from a running
// benchmark, not from a global's initialiser. dir_restore starts dosbat from here.
std::string ProgramFolder() { return QCoreApplication::applicationDirPath().toStdString(); }

}  // namespace bench

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--list") == 0) {  // the names alone, one a line
      for (const auto& benchmark : Benchmarks()) std::printf("%s\n", benchmark.first);
      return 0;
    }
  }
  // The platform is chosen while QApplication is constructed, so the default has to be set first.
  // A value already in the environment, such as xcb, is kept.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  for (const auto& [name, function] : Benchmarks()) {
    // QApplication has by now taken its own options out of argc and argv: with "-platform xcb"
    // alone, argc is 1 and everything runs.
    bool wanted = argc < 2;
    // Names must match exactly. The outer loop follows the list, so "rings dir_restore rings" runs
    // each of the two once, in registration order.
    for (int i = 1; i < argc; ++i) wanted = wanted || std::strcmp(argv[i], name) == 0;
    if (wanted) function();
  }
  return 0;
}
