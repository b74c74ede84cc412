#!/usr/bin/env bash
# Builds the fuzz targets (the fuzz preset: clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every one of them at the same time, each for the given
# number of seconds (default 60), starting from its seed corpus in fuzz/corpus/<name>/.
#
#   scripts/fuzz.sh [seconds]
#
# New inputs that a run finds stay in build/fuzz/corpus/<name>/, never in the repository; an
# input that makes a target fail is kept in build/fuzz/artifacts/<name>/ and the script fails.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
case "$seconds" in '' | *[!0-9]*) echo "usage: scripts/fuzz.sh [seconds]" >&2; exit 2 ;; esac

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

out=build/fuzz
targets=()
for exe in "$out"/fuzz/fuzz_*; do
  [ -x "$exe" ] && targets+=("$(basename "$exe")")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets were built" >&2
  exit 1
fi

pids=()
for target in "${targets[@]}"; do
  name=${target#fuzz_}
  seeds=fuzz/corpus/$name
  [ -d "$seeds" ] || { echo "fuzz target $name has no seed corpus in $seeds" >&2; exit 1; }
  mkdir -p "$out/corpus/$name" "$out/artifacts/$name"
  # One process each, bounded in time and memory; a single slow input counts as a failure.
  "$out/fuzz/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$out/artifacts/$name/" "$out/corpus/$name" "$seeds" >"$out/$name.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  name=${targets[$i]#fuzz_}
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$out/$name.log" | grep -o '[0-9]*$' || true)
    echo "fuzz $name: clean after ${runs:-?} inputs in ${seconds} s"
  else
    failed=1
    echo "fuzz $name: FAILED (log $out/$name.log, inputs in $out/artifacts/$name/)"
    tail -n 40 "$out/$name.log"
  fi
done
exit $failed
