// Restoring a directory that directory encryption made: 1,000 files of 1 KB
// (each a ".pgp" of Dir. Encrypt's own job, made once before the rounds)
// restored by BulkRestore itself, as the Decrypt dialog runs it (the first
// file alone, then one pgp run per processor through dosbat, the passphrase
// through pipes, each restored file synced before its ".pgp" goes), beside
// two floors doing the same decryptions the plain way: a loop of `gpg -d`,
// and `xargs -P<processors> gpg -d`. The GnuPG home holds the user's own
// key, with a pass phrase, and its agent runs. Both floors read the passphrase from a
// file (the bench's own folder) and leave the ".pgp" files where they are,
// so they do less than the restore. Goal: the restore within 1.10 times the
// xargs floor. One warm-up round on a few files, then rounds in which the
// three take turns; medians, with the spread from the fastest to the
// slowest round.
//
// VELK30_BENCH_FILES and VELK30_BENCH_S2K_COUNT change the number of files
// and the S2K iteration count, as for dir_encrypt.
#include "bench.h"
#include "process.h"

#include "platform/win/win.h"
#include "runner/bulkplan.h"
#include "runner/myfuncs.h"
#include "settings/settings.h"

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

constexpr int kRounds = 5;
constexpr int kWarmUpFiles = 20;
constexpr const char* kPassphrase = "bench passphrase";

std::string Name(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "file %04d.txt", i);
  return name;
}

class Bench {
 public:
  Bench(int s2kCount, int files) {
    home_ = root() / "gnupg";
    master_ = root() / "encrypted";
    work_ = root() / "files";
    fs::create_directories(home_);
    fs::permissions(home_, fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(home_ / "gpg.conf") << "s2k-count " << s2kCount << "\n";
    // The user's own key, with a pass phrase, and its agent running: the
    // home a restore meets, as "passwd.pgp" is opened with that key.
    bench::Run({"gpg", "--homedir", home_.string(), "--batch", "--pinentry-mode", "loopback",
                "--passphrase", "own key's pass phrase", "--quick-gen-key",
                "Bench Owner <owner@bench.example>", "ed25519", "default", "never"},
               root(), {});
    std::ofstream(root() / "passphrase") << kPassphrase;
    fs::permissions(root() / "passphrase", fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    Encrypt(files);
  }
  ~Bench() { bench::Run({"gpgconf", "--homedir", home_.string(), "--kill", "all"}, root(), {}); }

  fs::path root() const { return fs::path(root_.path().toStdString()); }
  bool ready() const { return encrypted_ > 0; }

  // A fresh copy of the first `files` encrypted files, then `restore` over
  // them; its seconds, or -1 when not every file was decrypted.
  double Trial(int files, const std::function<bool(int files)>& restore) {
    fs::remove_all(work_);
    fs::create_directories(work_);
    for (int i = 0; i < files; ++i)
      fs::copy_file(master_ / EncryptedName(Name(i)), work_ / EncryptedName(Name(i)));
    const auto start = Clock::now();
    const bool ok = restore(files);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    int back = 0;
    for (int i = 0; i < files; ++i) back += fs::exists(work_ / Name(i));
    return ok && back == files ? seconds : -1;
  }

  bool GpgLoop(int files) {
    bool ok = true;
    for (int i = 0; i < files; ++i)
      ok = bench::Run({"gpg", "--homedir", home_.string(), "--batch", "--quiet", "--pinentry-mode",
                       "loopback", "--passphrase-file", (root() / "passphrase").string(),
                       "--output", Name(i), "--decrypt", "--", EncryptedName(Name(i))},
                      work_, {}) == 0 &&
           ok;
    return ok;
  }

  bool GpgXargs(int files, int parallel) {
    std::ofstream list(root() / "list", std::ios::binary);
    for (int i = 0; i < files; ++i) list << Name(i).substr(0, Name(i).size() - 4) << '\0';
    list.close();
    return bench::Run(
               {"sh", "-c",
                "xargs -0 -P\"$1\" -I{} gpg --homedir \"$2\" --batch --quiet --pinentry-mode "
                "loopback --passphrase-file \"$3\" --output {}.txt --decrypt -- {}.pgp < \"$4\"",
                "sh", std::to_string(parallel), home_.string(), (root() / "passphrase").string(),
                (root() / "list").string()},
               work_, {}) == 0;
  }

  // BulkRestore, as dialog 3100 calls it with a typed passphrase.
  bool Restore(int files) {
    PathName = work_.string();
    pPhrase1 = kPassphrase;
    pPhrase2 = kPassphrase;
    const DirectoryRestore run = BulkRestore(false);
    if (run.ran && run.restored == files) return true;
    // Why not, as the closing message says it.
    std::printf("dir_restore_velk30: %s\n", run.message.c_str());
    return false;
  }

  const fs::path& home() const { return home_; }

 private:
  // Directory encryption's own job over `files` plain files, once.
  void Encrypt(int files) {
    fs::create_directories(master_);
    std::mt19937 random(42);
    std::string bytes(1024, '\0');
    for (int i = 0; i < files; ++i) {
      for (char& c : bytes) c = static_cast<char>(random());
      std::ofstream(master_ / Name(i), std::ios::binary) << bytes;
    }
    const fs::path previous = fs::current_path();
    fs::current_path(master_);
    const BulkPlan plan = PlanBulkEncryption();
    fs::current_path(previous);
    std::string text;
    for (char c : plan.batchText) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::ofstream(master_ / kBulkBatchFile, std::ios::binary) << text;
    std::ofstream(master_ / "tavrin$$.tmp");
    bench::Run({bench::ProgramFolder() + "/dosbat",
                "--parallel=" + std::to_string(BulkParallelRuns()), kBulkBatchFile},
               master_, {"PGPPATH=" + home_.string(), "PGPPASSFD=3"}, kPassphrase);
    fs::remove(master_ / kBulkBatchFile);
    for (int i = 0; i < files; ++i) encrypted_ += fs::exists(master_ / EncryptedName(Name(i)));
    if (encrypted_ != files) encrypted_ = 0;
  }

  QTemporaryDir root_;
  fs::path home_, master_, work_;
  int encrypted_ = 0;
};

using bench::Median;

}  // namespace

VELK30_BENCHMARK(dir_restore) {
  const int files = bench::Setting("VELK30_BENCH_FILES", 1000);
  const int s2kCount = bench::Setting("VELK30_BENCH_S2K_COUNT", 4194304);
  const int parallel = BulkParallelRuns();
  std::printf("dir_restore: %d files of 1 KB, s2k-count %d, %d runs at a time in parallel\n", files,
              s2kCount, parallel);
  Bench bench(s2kCount, files);
  if (!bench.ready()) {
    std::printf("dir_restore: the files could not be encrypted\n");
    return;
  }
  // velk30's jobs get PGPPATH when PGP's directory is not the home directory.
  home_dir = bench.root().string();
  PGP_dir = bench.home().string();
  win::SetMessageBoxHook([](const win::MessageBoxCall&) { return IDOK; });
  win::SetProgressHook([](int, int, const std::string&) { return false; });
  const std::vector<std::pair<std::string, std::function<bool(int)>>> ways = {
      {"dir_restore_gpg_loop", [&](int n) { return bench.GpgLoop(n); }},
      {"dir_restore_gpg_xargs_parallel", [&](int n) { return bench.GpgXargs(n, parallel); }},
      {"dir_restore_velk30", [&](int n) { return bench.Restore(n); }},
  };
  for (const auto& way : ways) bench.Trial(kWarmUpFiles, way.second);
  std::vector<std::vector<double>> seconds(ways.size());
  for (int round = 0; round < kRounds; ++round) {
    for (std::size_t i = 0; i < ways.size(); ++i) {
      const std::size_t way = (i + static_cast<std::size_t>(round)) % ways.size();
      const double trial = bench.Trial(files, ways[way].second);
      if (trial < 0) {
        std::printf("%s: not every file was decrypted\n", ways[way].first.c_str());
        win::SetMessageBoxHook(nullptr);
        win::SetProgressHook(nullptr);
        return;
      }
      seconds[way].push_back(trial);
    }
  }
  win::SetMessageBoxHook(nullptr);
  win::SetProgressHook(nullptr);
  for (std::size_t i = 0; i < ways.size(); ++i) {
    std::vector<double> sorted = seconds[i];
    std::sort(sorted.begin(), sorted.end());
    bench::Report(ways[i].first + "_median", Median(sorted), "s");
    bench::Report(ways[i].first + "_spread", sorted.back() - sorted.front(), "s");
  }
  bench::Report("dir_restore_velk30_over_gpg_xargs_parallel",
                Median(seconds[2]) / Median(seconds[1]), "x");
  // Round by round (the two ran close in time): on a shared machine whose
  // load moves from round to round, the steadier figure.
  std::vector<double> ratios;
  for (int round = 0; round < kRounds; ++round)
    ratios.push_back(seconds[2][round] / seconds[1][round]);
  std::sort(ratios.begin(), ratios.end());
  bench::Report("dir_restore_velk30_over_gpg_xargs_parallel_by_round_median", Median(ratios), "x");
  bench::Report("dir_restore_velk30_over_gpg_xargs_parallel_by_round_min", ratios.front(), "x");
  bench::Report("dir_restore_velk30_over_gpg_xargs_parallel_by_round_max", ratios.back(), "x");
  bench::Report("dir_restore_velk30_speedup_over_gpg_loop", Median(seconds[0]) / Median(seconds[2]),
                "x");
  std::printf("goal: dir_restore_velk30_over_gpg_xargs_parallel <= 1.10 x\n");
}
