#!/usr/bin/env bash
# A short fuzz run of every parser that reads outside input: builds the
# libFuzzer targets of fuzz/ with clang into build-fuzz/, runs each for a
# minute (FUZZ_SECONDS) on its starting corpus, all at once, and prints one line
# per target. A crash or a broken property leaves its input in
# build-fuzz/artifacts/TARGET/; reproduce it with build-fuzz/fuzz/TARGET_fuzz FILE.
# Usage: scripts/fuzz.sh [TARGET...]     (default: all; names without _fuzz)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
seconds=${FUZZ_SECONDS:-60}

# clang with libFuzzer and the sanitizers' run-time libraries.
if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  sudo=$([ "$(id -u)" -ne 0 ] && echo sudo || true)
  $sudo apt-get install -y --no-install-recommends clang libclang-rt-dev
fi

mkdir -p "$build"
cmake -S "$root" -B "$build" -DVELK30_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo > "$build/fuzz-configure.log" 2>&1 ||
  { cat "$build/fuzz-configure.log"; exit 1; }
cmake --build "$build" --target fuzz_targets -j"$(nproc)" > "$build/fuzz-build.log" 2>&1 ||
  { tail -40 "$build/fuzz-build.log"; exit 1; }

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for corpus in "$root"/fuzz/corpus/*/; do targets+=("$(basename "$corpus")"); done
fi

# New inputs go into build-fuzz/corpus; the committed inputs stay as they are.
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target" "$build/artifacts/$target"
  "$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$target/" \
    "$build/corpus/$target" "$root/fuzz/corpus/$target" > "$build/artifacts/$target.log" 2>&1 &
done
failed=0
wait || true
for target in "${targets[@]}"; do
  log=$build/artifacts/$target.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  found=$(ls "$build/artifacts/$target" | head -1)
  if [ -n "$found" ]; then
    failed=1
    echo "$target: FAILED after ${runs:-?} runs: $build/artifacts/$target/$found ($(grep -m1 -E 'property failed|ERROR: |runtime error' "$log" | cut -c1-160))"
  else
    echo "$target: ok, ${runs:-?} runs in ${seconds}s, $(ls "$build/corpus/$target" | wc -l) inputs in build-fuzz/corpus/$target"
  fi
done
exit $failed
