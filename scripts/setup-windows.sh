#!/usr/bin/env bash
# Installs what the Windows builds and their Wine tests need on Debian 12, as root:
# the mingw-w64 cross-compilers (posix threads) for x86-64 and i686, Wine with its
# 32-bit part, CUPS with the cups-pdf backend, Ghostscript, Xvfb and xdotool.
# Idempotent: the package lists are refreshed only when something is missing.
set -euo pipefail

packages=(
  # cross builds
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  # Wine, 64-bit and 32-bit; Wine loads libcups at run time and sees no printer without it
  wine wine64 wine32:i386 libcups2 libcups2:i386
  # printing into PDF files and rendering them back to pixels
  cups cups-client printer-driver-cups-pdf ghostscript
  # the real dialogs on a virtual display
  xvfb xdotool xauth
  # the page comparison of the Wine tests
  python3
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
((${#missing[@]})) || exit 0

export DEBIAN_FRONTEND=noninteractive
dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"

# The posix-thread compilers are the ones the toolchain files name, but make
# them the default too, so that a plain x86_64-w64-mingw32-g++ agrees.
for triple in x86_64-w64-mingw32 i686-w64-mingw32; do
  for tool in gcc g++; do
    if [[ -x /usr/bin/$triple-$tool-posix ]]; then
      update-alternatives --set "$triple-$tool" "/usr/bin/$triple-$tool-posix" >/dev/null 2>&1 || true
    fi
  done
done
