#!/usr/bin/env bash
# Parses every file name listed in the TOSEC catalogue files of data/ and
# writes each back as an output name; prints the cost per name.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTAPEWRIGHT_BUILD_BENCH=ON \
  -DTAPEWRIGHT_BUILD_TESTS=OFF -DTAPEWRIGHT_BUILD_GUI=OFF "$@" >/dev/null
cmake --build build-bench -j2 --target bench_tosec_names >/dev/null
unzip -p data/tosec-dat-pack.zip '*.dat' \
  | sed -n 's/.*<rom name="\([^"]*\)".*/\1/p' \
  | sed -e 's/&amp;/\&/g' -e 's/&apos;/'"'"'/g' -e 's/&quot;/"/g' -e 's/&lt;/</g' -e 's/&gt;/>/g' \
  | build-bench/bench/bench_tosec_names
