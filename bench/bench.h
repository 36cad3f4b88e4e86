// velk30-bench: each figure is one "name: value" line on standard output.
// A benchmark registers itself with VELK30_BENCHMARK(name) { ... } in a
// source file of this folder; `velk30-bench` runs them all, `velk30-bench
// NAME...` only those named.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

using Function = void (*)();
bool Register(const char* name, Function function);

// Prints "name: value unit".
inline void Report(const std::string& name, double value, const char* unit) {
  std::printf("%s: %.3f %s\n", name.c_str(), value, unit);
  std::fflush(stdout);
}

// The middle value (of an even count, the upper of the two middle ones).
inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The positive number the environment variable `name` holds, else `fallback`.
inline int Setting(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

// The folder of the velk30-bench program, where the other programs are built.
std::string ProgramFolder();

// The key box (pubring.kbx) of `keys` keys that scripts/make-keyring.sh
// makes once into $XDG_CACHE_HOME/velk30-bench (else ~/.cache/velk30-bench).
std::filesystem::path KeyBox(int keys);

}  // namespace bench

#define VELK30_BENCHMARK(name)                                                    \
  static void name##_benchmark();                                                 \
  static const bool name##_registered = bench::Register(#name, name##_benchmark); \
  static void name##_benchmark()
