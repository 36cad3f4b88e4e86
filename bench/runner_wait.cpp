// The cost of waiting for a PGP job: CPU time per second of waiting and the
// delay from the semaphore's deletion to the end of the wait, for the
// runner's wait and for a spinning wait of the same kind (look for the
// semaphore, take waiting messages, never block) as the reference.
#include "bench.h"

#include "platform/dos/dos.h"
#include "runner/myfuncs.h"

#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Wait = std::function<void(const std::string&)>;

double ThreadCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Trial {
  double cpuSeconds;
  double wallSeconds;
  double delayMs;
};

// Deletes the semaphore from another thread after `after` and measures the
// waiting thread.
Trial RunTrial(const Wait& wait, const std::string& semaphore, std::chrono::milliseconds after) {
  dos::CreateEmptyFile(semaphore);
  Clock::time_point deleted;
  std::thread deleter([&] {
    std::this_thread::sleep_for(after);
    deleted = Clock::now();
    ::unlink(semaphore.c_str());
  });
  const double cpu0 = ThreadCpuSeconds();
  const auto start = Clock::now();
  wait(semaphore);
  const auto end = Clock::now();
  const double cpu = ThreadCpuSeconds() - cpu0;
  deleter.join();
  return {cpu, std::chrono::duration<double>(end - start).count(),
          std::chrono::duration<double, std::milli>(end - deleted).count()};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void Measure(const char* name, const Wait& wait, const std::string& semaphore) {
  double cpu = 0, wall = 0;
  for (int i = 0; i < 3; ++i) {
    const Trial trial = RunTrial(wait, semaphore, std::chrono::milliseconds(1000));
    cpu += trial.cpuSeconds;
    wall += trial.wallSeconds;
  }
  std::vector<double> delays;
  for (int i = 0; i < 21; ++i)
    delays.push_back(RunTrial(wait, semaphore, std::chrono::milliseconds(40 + 7 * i)).delayMs);
  bench::Report(std::string(name) + "_cpu_per_second_waited", cpu / wall, "s/s");
  bench::Report(std::string(name) + "_median_delay", Median(delays), "ms");
}

}  // namespace

VELK30_BENCHMARK(runner_wait) {
  QTemporaryDir dir;
  const std::string semaphore = dir.path().toStdString() + "/tavrin$$.tmp";
  // A task that outlives every trial, as a console window does.
  const HINSTANCE job = WinExec("sleep 40", SW_SHOWNORMAL);

  Measure(
      "runner_wait", [job](const std::string& s) { WaitForJob(job, s); }, semaphore);
  Measure(
      "spin_wait",
      [](const std::string& s) {
        while (dos::FindPlainFile(s)) DispatchWaitingMessages();
      },
      semaphore);
  std::printf(
      "goal: runner_wait_cpu_per_second_waited <= 0.010 s/s, "
      "runner_wait_median_delay <= 20 ms\n");
}
