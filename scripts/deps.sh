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
# The installer Packlaunch (a PE program) and its wizard test under Wine in Xvfb.
packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev xvfb imagemagick)
packages+=("$@")

# The Windows (PE) build: Debian's mingw-w64 cross compilers (posix threads), zlib for them, Wine to run
# the programs, Xvfb for windows without a display; dpkg-dev unpacks the source packages from which
# scripts/mingw-libs builds the other codec libraries. The 32-bit build of the unit tests: g++-multilib and
# the i386 development packages (multiarch), run under qemu-i386 (qemu-user). wine32 runs 32-bit Windows
# programs where the kernel can run 32-bit code at all.
# Installed apart: when they cannot be had, everything native still builds and runs, and the win32 stage
# of ./test says what is missing.
windows_packages=(
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix mingw-w64-tools libz-mingw-w64-dev dpkg-dev
  wine wine64 xvfb qemu-user g++-multilib
  zlib1g-dev:i386 libbz2-dev:i386 liblzma-dev:i386 libzstd-dev:i386 liblz4-dev:i386 libssl-dev:i386
  libgtest-dev:i386 libgmock-dev:i386
  imagemagick locales  # kesgui's window tests: screenshots, the locales they build for Wine
  fp-utils  # chmcmd: compiles kesgui's HTML Help file
)
optional_packages=(wine32:i386)

missing_of() {
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      echo "$p"
    fi
  done
}

# apt sources of source packages (scripts/mingw-libs fetches with apt-get source): the deb entries of the
# system's sources again as deb-src, when none exists.
has_deb_src() {
  grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/
}

mapfile -t missing < <(missing_of "${packages[@]}")
mapfile -t missing_windows < <(missing_of "${windows_packages[@]}")
mapfile -t missing_optional < <(missing_of "${optional_packages[@]}")
need_i386=0
dpkg --print-foreign-architectures | grep -qx i386 || need_i386=1
need_src=0
has_deb_src || need_src=1
[ ${#missing[@]} -eq 0 ] && [ ${#missing_windows[@]} -eq 0 ] && [ $need_i386 -eq 0 ] && [ $need_src -eq 0 ] &&
  [ -f /var/lib/ksw-optional-tried ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
if [ $need_src -eq 1 ]; then
  echo "adding deb-src entries to apt's sources"
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -n '/^Types: deb$/,/^$/p' /etc/apt/sources.list.d/debian.sources | sed 's/^Types: deb$/Types: deb-src/' |
      $sudo tee /etc/apt/sources.list.d/ksw-deb-src.sources >/dev/null
  fi
  if [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $sudo tee /etc/apt/sources.list.d/ksw-deb-src.list >/dev/null
  fi
fi
[ $need_i386 -eq 0 ] || $sudo dpkg --add-architecture i386
$sudo apt-get update -qq || true
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ ${#missing_windows[@]} -gt 0 ]; then
  echo "installing: ${missing_windows[*]}"
  $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing_windows[@]}" >/dev/null ||
    echo "warning: could not install ${missing_windows[*]}: the win32 stage of ./test cannot run" >&2
fi
# wine32 installs on an amd64 system, but runs only where the kernel runs 32-bit programs; tried once.
if [ ${#missing_optional[@]} -gt 0 ] && [ ! -f /var/lib/ksw-optional-tried ]; then
  echo "installing: ${missing_optional[*]}"
  $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq "${missing_optional[@]}" >/dev/null 2>&1 ||
    echo "note: could not install ${missing_optional[*]}: 32-bit Windows programs will not be run" >&2
fi
$sudo touch /var/lib/ksw-optional-tried 2>/dev/null || true
