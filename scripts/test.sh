#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs all the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/check-format.sh
bash scripts/build.sh -DVELK30_WERROR=ON
cd build
ctest --output-on-failure -j"$(nproc)" --timeout 600
