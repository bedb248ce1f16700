#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz/ with clang in build-fuzz and
# runs each on its seeds for a fixed time.
#
# Usage: scripts/fuzz.sh [--seconds N] [TARGET...]
#   --seconds N  how long each target runs (default 15)
#   TARGET       fuzz_* names to run (default: all)
# Inputs that reach new code are kept in build-fuzz/corpus/TARGET and used
# again by later runs; a failing input is saved as build-fuzz/crash-TARGET-*
# and ends the script with an error.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=15
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
    *) targets+=("$1"); shift ;;
  esac
done

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache
                                          -DCMAKE_C_COMPILER_LAUNCHER=ccache)
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAPEWRIGHT_FUZZ=ON -DTAPEWRIGHT_BUILD_TESTS=OFF -DTAPEWRIGHT_BUILD_GUI=OFF \
  -DTAPEWRIGHT_BUILD_FULL_CATALOGUE=OFF "${launcher[@]}" >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_targets

if [ ${#targets[@]} -eq 0 ]; then
  for source in tests/fuzz/fuzz_*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
for target in "${targets[@]}"; do
  # The name helpers and the TOSEC names start from the same real names.
  case "$target" in
    fuzz_tosec_names|fuzz_name_helpers) seeds=tests/fuzz/seeds/names ;;
    *) seeds=tests/fuzz/seeds/${target#fuzz_} ;;
  esac
  corpus=build-fuzz/corpus/$target
  mkdir -p "$corpus"
  echo "== $target: $seconds s"
  log=build-fuzz/$target.log
  # Standard output carries the engine's diagnostic lines: closed.
  if ! build-fuzz/tests/fuzz/"$target" -max_total_time="$seconds" -timeout=60 \
    -rss_limit_mb=2048 -close_fd_mask=1 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/crash-$target-" "$corpus" "$seeds" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "$target failed: the input is build-fuzz/crash-$target-*" >&2
    exit 1
  fi
  grep -E "^stat::(number_of_executed_units|new_units_added)" "$log"
done
