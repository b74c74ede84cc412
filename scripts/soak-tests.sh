#!/usr/bin/env bash
# Runs the whole test suite N times in a row (default 20), each run with full parallelism,
# while another process keeps every core busy, and prints each test that failed with the
# number of runs it failed in. A test that fails here fails under load: that is a fault in the
# test or in the product, never a reason to run it again.
#
#   scripts/soak-tests.sh [N] [--with-asan]
#
# Builds the ci preset first. With --with-asan each run also runs the browser tests against the
# sanitizer build (the asan-e2e preset), where the shell is slower and races show sooner. The load comes from Debian's stress-ng (installed when missing,
# with sudo when not root), or a busy loop per core when it cannot be had. Each run's ctest
# output is kept in build/ci/soak/run-<i>.log. Ends with 0 only when every run passed.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=20
with_asan=false
for arg in "$@"; do
  case $arg in
    --with-asan) with_asan=true ;;
    *) runs=$arg ;;
  esac
done
if ! [[ $runs =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [number of runs, default 20] [--with-asan]" >&2
  exit 2
fi
cores=$(nproc)

cmake --preset ci >/dev/null
cmake --build --preset ci
if $with_asan; then
  cmake --preset asan >/dev/null
  cmake --build --preset asan
fi

if ! command -v stress-ng >/dev/null 2>&1; then
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo -n)
  echo "soak: installing stress-ng"
  { "${sudo_cmd[@]}" apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends stress-ng; } >/dev/null 2>&1 ||
    echo "soak: stress-ng could not be installed; loading the cores with busy loops instead"
fi

load_pids=()
stop_load() {
  for pid in "${load_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${load_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  load_pids=()
}
trap stop_load EXIT

if command -v stress-ng >/dev/null 2>&1; then
  stress-ng --cpu "$cores" --timeout 0 --quiet &
  load_pids+=($!)
  echo "soak: stress-ng loads all $cores cores"
else
  for ((i = 0; i < cores; i++)); do
    bash -c 'while :; do :; done' &
    load_pids+=($!)
  done
  echo "soak: $cores busy loops load the cores"
fi

logs=build/ci/soak
rm -rf "$logs"
mkdir -p "$logs"
declare -A failures=()
green=0
started=$SECONDS
for ((run = 1; run <= runs; run++)); do
  log=$logs/run-$run.log
  begun=$SECONDS
  if ctest --preset ci -j "$cores" >"$log" 2>&1 &&
    { ! $with_asan || ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      ctest --preset asan-e2e -j "$((cores > 8 ? 8 : cores))" >>"$log" 2>&1; }; then
    green=$((green + 1))
    echo "soak: run $run of $runs passed ($((SECONDS - begun)) s)"
  else
    failed=$(sed -n 's/^[[:space:]]*[0-9]\+ - \(.*\) (\(Failed\|Timeout\|Not Run\|Exception\|SEGFAULT\|Subprocess aborted\|Child aborted\).*$/\1/p' "$log")
    if [[ -z $failed ]]; then failed="(ctest itself failed: see $log)"; fi
    while IFS= read -r name; do
      failures[$name]=$((${failures[$name]:-0} + 1))
    done <<<"$failed"
    echo "soak: run $run of $runs FAILED ($((SECONDS - begun)) s): $(tr '\n' ' ' <<<"$failed")"
  fi
done
stop_load

echo
echo "soak: $green of $runs runs green under load, in $(((SECONDS - started) / 60)) min"
if [[ ${#failures[@]} -eq 0 ]]; then
  exit 0
fi
echo "soak: failing tests (runs failed in):"
for name in "${!failures[@]}"; do
  printf '%6d  %s\n' "${failures[$name]}" "$name"
done | sort -rn
exit 1
