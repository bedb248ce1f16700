#!/usr/bin/env bash
# Installs what is missing, builds with Qt 6 (no sanitizers: the sanitizer
# run of scripts/test.sh covers Qt 5) and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-qt6 -DCMAKE_BUILD_TYPE=Debug -DTAPEWRIGHT_QT_VERSION=6 \
  -DTAPEWRIGHT_BUILD_FULL_CATALOGUE=OFF -DCMAKE_CXX_FLAGS="-Werror"
cmake --build build-qt6 -j"$(nproc)"
ctest --test-dir build-qt6 --output-on-failure -j"$(nproc)" "$@"
