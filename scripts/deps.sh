#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benches need, only those missing.
# Usage: scripts/deps.sh [extra package ...]
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git python3 file
  clang libclang-rt-14-dev llvm
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  zlib1g-dev libbz2-dev liblzma-dev libzstd-dev liblz4-dev libssl-dev
  gzip bzip2 xz-utils zstd lz4 zip unzip libarchive-tools
)
packages+=("$@")

# The Win32 build (winelib: wineg++, winebuild, wrc, the Windows headers) and Wine to run its programs.
# Installed apart: when they cannot be had, everything native still builds and runs, and the win32 stage
# of ./test says what is missing.
wine_packages=(wine wine64 wine64-tools libwine-dev)
# kesgui's window tests: a virtual X display, screenshots, and the locales they build for Wine.
wine_packages+=(xvfb imagemagick locales)

missing_of() {
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      echo "$p"
    fi
  done
}
mapfile -t missing < <(missing_of "${packages[@]}")
mapfile -t missing_wine < <(missing_of "${wine_packages[@]}")
[ ${#missing[@]} -eq 0 ] && [ ${#missing_wine[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq || true
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ ${#missing_wine[@]} -gt 0 ]; then
  echo "installing: ${missing_wine[*]}"
  $sudo apt-get install -y -qq --no-install-recommends "${missing_wine[@]}" >/dev/null ||
    echo "warning: could not install ${missing_wine[*]}: the win32 stage of ./test cannot run" >&2
fi
