#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test: the unit,
# browser and window tests, the unit tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the Windows build's unit tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --with-windows

jobs=$(nproc)
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs"
ctest --preset ci -j "$jobs"

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --preset asan -j "$jobs"

if [ -x .ci/windows.sh ] || [ -f .ci/windows.sh ]; then
  bash .ci/windows.sh
fi
