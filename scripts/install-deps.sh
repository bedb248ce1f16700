#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the program, the tests and the
# Debian package need: Qt 5 and Qt 6, the desktop's checkers of the
# installed menu entry and metainfo, and FAT and exFAT through FUSE for the
# tests on the file systems of cards and sticks.
# Only what is missing is installed, so a second call costs a second.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qtbase5-dev qtbase5-dev-tools
  qt6-base-dev qt6-base-dev-tools
  libsqlite3-dev libzip-dev libarchive-dev zlib1g-dev nlohmann-json3-dev libjemalloc-dev
  p7zip-full zip gcab
  unar arj  # old archive formats and methods; arj makes test archives of one
  clang libclang-rt-14-dev
  desktop-file-utils appstream man-db
  exfat-fuse fusefat exfatprogs dosfstools  # FAT and exFAT images for the tests
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
