// Directory encryption on 1,000 files of 1 KB beside its floors: one key
// derivation per file in all, with the same S2K settings (the GnuPG home's
// gpg.conf), the passphrase through a pipe. The job is the one velk30 runs:
// the batch PlanBulkEncryption writes ("PGP -cw +verbose=0 +batchmode NAME"
// a line), run by dosbat with PGPPASSFD, once one line at a time and once
// with the --parallel option velk30 gives it (one run per processor).
//
// One line at a time, beside a loop of `gpg -c` (no durability) and beside
// velk30-bench-durable-floor over all the files, a loop that after each
// `gpg -c` takes the job's durability steps (the encrypted copy and its
// folder synced, the plain file overwritten, synced, removed). One warm-up
// round on a few files, then rounds in which the three take turns
// (VELK30_BENCH_ROUNDS, 3); medians, with the spread from the fastest to the
// slowest round.
//
// In parallel, over consecutive jobs in a fresh GnuPG home (VELK30_BENCH_JOBS,
// 10), so that what grows with use (gpg-agent) shows in the later ones: the
// job beside `xargs -P<processors> -n1 velk30-bench-durable-floor`, one
// program per file as one pgp per file, the same durability steps; the two
// in turns (which goes first alternates), after a warm-up job on a few
// files. Goal: the job within 1.05 times xargs on the first job and the
// tenth alike.
//
// VELK30_BENCH_FILES and VELK30_BENCH_S2K_COUNT change the number of files
// and the S2K iteration count (GnuPG's own default is the agent's
// calibration, up to 65011712, which makes a 1,000-file round take minutes).
#include "bench.h"

#include "process.h"
#include "runner/bulkplan.h"

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 3;
constexpr int kJobs = 10;
constexpr int kWarmUpFiles = 20;
constexpr const char* kPassphrase = "bench passphrase";

class Bench {
 public:
  explicit Bench(int s2kCount) {
    home_ = fs::path(root_.path().toStdString()) / "gnupg";
    work_ = fs::path(root_.path().toStdString()) / "files";
    fs::create_directories(home_);
    fs::permissions(home_, fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(home_ / "gpg.conf") << "s2k-count " << s2kCount << "\n";
  }
  ~Bench() { bench::Run({"gpgconf", "--homedir", home_.string(), "--kill", "all"}, root(), {}); }

  fs::path root() const { return fs::path(root_.path().toStdString()); }

  // Fresh plain files, then `encrypt` over them; its seconds, or -1 when
  // not every file ended encrypted.
  double Trial(int files, const std::function<bool(int files)>& encrypt) {
    fs::remove_all(work_);
    fs::create_directories(work_);
    std::mt19937 random(42);
    std::string bytes(1024, '\0');
    for (int i = 0; i < files; ++i) {
      for (char& c : bytes) c = static_cast<char>(random());
      std::ofstream(work_ / Name(i), std::ios::binary) << bytes;
    }
    const auto start = Clock::now();
    const bool ok = encrypt(files);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return ok ? seconds : -1;
  }

  bool GpgLoop(int files) {
    bool ok = true;
    for (int i = 0; i < files; ++i)
      ok = bench::Run({"gpg", "--homedir", home_.string(), "--batch", "--quiet", "--yes",
                       "--pinentry-mode", "loopback", "--passphrase-fd", "3", "--output",
                       Name(i) + ".gpg", "--symmetric", "--", Name(i)},
                      work_, {}, kPassphrase) == 0 &&
           ok;
    return ok;
  }

  // The durability floor: one program over every file (a loop), or one
  // program per file, `parallel` at a time (xargs -P).
  bool DurableFloor(int files, int parallel) {
    std::ofstream(root() / "passphrase") << kPassphrase;
    const std::string floor = bench::ProgramFolder() + "/velk30-bench-durable-floor";
    if (parallel <= 1) {
      std::vector<std::string> argv{floor, home_.string(), (root() / "passphrase").string()};
      for (int i = 0; i < files; ++i) argv.push_back(Name(i));
      return bench::Run(argv, work_, {}) == 0 && Encrypted(files);
    }
    std::ofstream list(root() / "list", std::ios::binary);
    for (int i = 0; i < files; ++i) list << Name(i) << '\0';
    list.close();
    const int status =
        bench::Run({"sh", "-c", "xargs -0 -P\"$1\" -n1 \"$2\" \"$3\" \"$4\" < \"$5\"", "sh",
                    std::to_string(parallel), floor, home_.string(),
                    (root() / "passphrase").string(), (root() / "list").string()},
                   work_, {});
    return status == 0 && Encrypted(files);
  }

  bool Job(int files, int parallel) {
    const fs::path previous = fs::current_path();
    fs::current_path(work_);
    const BulkPlan plan = PlanBulkEncryption();
    fs::current_path(previous);
    std::string text;
    for (char c : plan.batchText) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::ofstream(work_ / kBulkBatchFile, std::ios::binary) << text;
    std::ofstream(work_ / "tavrin$$.tmp");
    std::vector<std::string> argv{bench::ProgramFolder() + "/dosbat"};
    if (parallel > 1) argv.push_back("--parallel=" + std::to_string(parallel));
    argv.push_back(kBulkBatchFile);
    const int status =
        bench::Run(argv, work_, {"PGPPATH=" + home_.string(), "PGPPASSFD=3"}, kPassphrase);
    fs::remove(work_ / kBulkBatchFile);
    return status == 0 && Encrypted(files);
  }

 private:
  bool Encrypted(int files) const {
    int encrypted = 0;
    for (int i = 0; i < files; ++i)
      encrypted += fs::exists(work_ / EncryptedName(Name(i))) && !fs::exists(work_ / Name(i));
    return encrypted == files;
  }

  static std::string Name(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "file %04d.txt", i);
    return name;
  }

  QTemporaryDir root_;
  fs::path home_, work_;
};

void ReportSeconds(const std::string& name, std::vector<double> seconds, const char* unit = "s") {
  std::sort(seconds.begin(), seconds.end());
  bench::Report(name + "_median", seconds[seconds.size() / 2], unit);
  bench::Report(name + "_spread", seconds.back() - seconds.front(), unit);
}

}  // namespace

VELK30_BENCHMARK(dir_encrypt) {
  const int files = bench::Setting("VELK30_BENCH_FILES", 1000);
  const int s2kCount = bench::Setting("VELK30_BENCH_S2K_COUNT", 4194304);
  const int rounds = bench::Setting("VELK30_BENCH_ROUNDS", kRounds);
  const int jobs = bench::Setting("VELK30_BENCH_JOBS", kJobs);
  const int parallel = BulkParallelRuns();
  std::printf("dir_encrypt: %d files of 1 KB, s2k-count %d, %d runs at a time in parallel\n", files,
              s2kCount, parallel);
  double gpgLoop = 0;
  {
    Bench bench(s2kCount);
    const std::vector<std::pair<std::string, std::function<bool(int)>>> ways = {
        {"dir_encrypt_gpg_loop", [&](int n) { return bench.GpgLoop(n); }},
        {"dir_encrypt_durable_loop", [&](int n) { return bench.DurableFloor(n, 1); }},
        {"dir_encrypt_job_one_at_a_time", [&](int n) { return bench.Job(n, 1); }},
    };
    for (const auto& way : ways) bench.Trial(kWarmUpFiles, way.second);
    std::vector<std::vector<double>> seconds(ways.size());
    for (int round = 0; round < rounds; ++round) {
      for (std::size_t i = 0; i < ways.size(); ++i) {
        const std::size_t way = (i + static_cast<std::size_t>(round)) % ways.size();
        const double trial = bench.Trial(files, ways[way].second);
        if (trial < 0) {
          std::printf("%s: not every file was encrypted\n", ways[way].first.c_str());
          return;
        }
        seconds[way].push_back(trial);
      }
    }
    for (std::size_t i = 0; i < ways.size(); ++i) ReportSeconds(ways[i].first, seconds[i]);
    gpgLoop = bench::Median(seconds[0]);
    bench::Report("dir_encrypt_one_at_a_time_over_gpg_loop",
                  bench::Median(seconds[2]) / bench::Median(seconds[0]), "x");
    bench::Report("dir_encrypt_one_at_a_time_over_durable_loop",
                  bench::Median(seconds[2]) / bench::Median(seconds[1]), "x");
  }
  // Consecutive parallel jobs in a home of their own.
  Bench bench(s2kCount);
  const std::function<bool(int)> floor = [&](int n) { return bench.DurableFloor(n, parallel); };
  const std::function<bool(int)> job = [&](int n) { return bench.Job(n, parallel); };
  bench.Trial(kWarmUpFiles, floor);
  bench.Trial(kWarmUpFiles, job);
  std::vector<double> floors, ours, ratios;
  for (int j = 0; j < jobs; ++j) {
    const bool floorFirst = j % 2 == 0;
    const double a = bench.Trial(files, floorFirst ? floor : job);
    const double b = bench.Trial(files, floorFirst ? job : floor);
    if (a < 0 || b < 0) {
      std::printf("dir_encrypt: job %d: not every file was encrypted\n", j + 1);
      return;
    }
    floors.push_back(floorFirst ? a : b);
    ours.push_back(floorFirst ? b : a);
    ratios.push_back(ours.back() / floors.back());
  }
  ReportSeconds("dir_encrypt_durable_xargs_parallel", floors);
  ReportSeconds("dir_encrypt_job_parallel", ours);
  bench::Report("dir_encrypt_parallel_speedup_over_gpg_loop", gpgLoop / bench::Median(ours), "x");
  const auto job_figures = [&](int j) {
    const std::string n = "_job" + std::to_string(j + 1);
    bench::Report("dir_encrypt_durable_xargs_parallel" + n, floors[j], "s");
    bench::Report("dir_encrypt_job_parallel" + n, ours[j], "s");
    bench::Report("dir_encrypt_parallel_over_durable_xargs" + n, ratios[j], "x");
  };
  job_figures(0);
  if (jobs > 1) job_figures(jobs - 1);
  ReportSeconds("dir_encrypt_parallel_over_durable_xargs", ratios, "x");
  std::printf("goal: dir_encrypt_parallel_over_durable_xargs_job1 and _job%d <= 1.05 x\n", jobs);
}
