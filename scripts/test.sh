#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test: the unit,
# browser and window tests; the browser tests with the page slowed and with stand-ins that
# answer at once; the unit tests and the browser tests again against a build under
# AddressSanitizer and UndefinedBehaviorSanitizer; every fuzz target for a minute; and the
# Windows build's unit tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --with-windows

jobs=$(nproc)
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs"
ctest --preset ci -j "$jobs"
# The browser tests again with every page four times slower, then with stand-ins that skip
# every wait: a test that counts on one process being quicker than another fails in one of them.
ctest --preset e2e-slowed -j "$(( jobs > 8 ? 8 : jobs ))"
ctest --preset e2e-instant -j "$(( jobs > 8 ? 8 : jobs ))"

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
ctest --preset asan -j "$jobs"
# The browser tests drive the sanitizer build of the HTTP shell.
ctest --preset asan-e2e -j "$(( jobs > 8 ? 8 : jobs ))"
unset ASAN_OPTIONS UBSAN_OPTIONS

scripts/fuzz.sh "${TAVO_FUZZ_SECONDS:-60}"

if [ -x .ci/windows.sh ] || [ -f .ci/windows.sh ]; then
  bash .ci/windows.sh
fi
