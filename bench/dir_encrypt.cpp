// Directory encryption's first job on 1,000 files of 1 KB beside its floor,
// a loop of `gpg -c` over the same files: one key derivation per file in
// both, with the same S2K settings (the GnuPG home's gpg.conf), the
// passphrase through a pipe in both. The job is the one velk30 runs: the
// batch PlanBulkEncryption writes ("PGP -cw +verbose=0 +batchmode NAME" a
// line), run by dosbat with PGPPASSFD, once one line at a time and once with
// the --parallel option velk30 gives it (one run per processor). Goal: the
// job one line at a time within 1.10 times the loop. One warm-up round on
// a few files, then rounds in which the three take turns; medians, with the
// spread from the fastest to the slowest round.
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
    int encrypted = 0;
    for (int i = 0; i < files; ++i)
      encrypted += fs::exists(work_ / EncryptedName(Name(i))) && !fs::exists(work_ / Name(i));
    return status == 0 && encrypted == files;
  }

 private:
  static std::string Name(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "file %04d.txt", i);
    return name;
  }

  QTemporaryDir root_;
  fs::path home_, work_;
};

void ReportSeconds(const std::string& name, std::vector<double> seconds) {
  std::sort(seconds.begin(), seconds.end());
  bench::Report(name + "_median", seconds[seconds.size() / 2], "s");
  bench::Report(name + "_spread", seconds.back() - seconds.front(), "s");
}

}  // namespace

VELK30_BENCHMARK(dir_encrypt) {
  const int files = bench::Setting("VELK30_BENCH_FILES", 1000);
  const int s2kCount = bench::Setting("VELK30_BENCH_S2K_COUNT", 4194304);
  const int parallel = BulkParallelRuns();
  std::printf("dir_encrypt: %d files of 1 KB, s2k-count %d, %d runs at a time in parallel\n", files,
              s2kCount, parallel);
  Bench bench(s2kCount);
  const std::vector<std::pair<std::string, std::function<bool(int)>>> ways = {
      {"dir_encrypt_gpg_loop", [&](int n) { return bench.GpgLoop(n); }},
      {"dir_encrypt_job_one_at_a_time", [&](int n) { return bench.Job(n, 1); }},
      {"dir_encrypt_job_parallel", [&](int n) { return bench.Job(n, parallel); }},
  };
  for (const auto& way : ways) bench.Trial(kWarmUpFiles, way.second);
  std::vector<std::vector<double>> seconds(ways.size());
  for (int round = 0; round < kRounds; ++round) {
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
  bench::Report("dir_encrypt_one_at_a_time_over_gpg_loop",
                bench::Median(seconds[1]) / bench::Median(seconds[0]), "x");
  bench::Report("dir_encrypt_parallel_speedup_over_gpg_loop",
                bench::Median(seconds[0]) / bench::Median(seconds[2]), "x");
  std::printf("goal: dir_encrypt_one_at_a_time_over_gpg_loop <= 1.10 x\n");
}
