#!/usr/bin/env bash
# Checks the engine's layering, installs what is missing, builds with
# AddressSanitizer and UndefinedBehaviorSanitizer, runs the whole test suite,
# then runs every fuzz target for a short fixed time on its seeds.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/check-layers.py
scripts/install-deps.sh
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DTAPEWRIGHT_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS="-Werror"
cmake --build build-test -j"$(nproc)"
ctest --test-dir build-test --output-on-failure -j"$(nproc)" "$@"
scripts/fuzz.sh --seconds 15
