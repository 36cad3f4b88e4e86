#!/usr/bin/env bash
# Checks that every C++ file of the tree is formatted by the tree's one
# .clang-format; prints the files that are not. `clang-format -i FILE` mends one.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.hpp')
clang-format --dry-run --Werror "${files[@]}"
echo "format: ${#files[@]} files checked"
