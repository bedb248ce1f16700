#!/usr/bin/env bash
# Installs what is missing, makes a release build with the full catalogue and
# the Debian package of it (build-package/tapewright_*.deb), and shows the
# package's control data.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
qt_version=${TAPEWRIGHT_QT_VERSION:-5}
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DTAPEWRIGHT_BUILD_TESTS=OFF \
  -DTAPEWRIGHT_BUILD_FULL_CATALOGUE=ON -DTAPEWRIGHT_QT_VERSION="$qt_version"
cmake --build build-package -j"$(nproc)"
(cd build-package && cpack -G DEB)
dpkg-deb -I build-package/tapewright_*.deb
