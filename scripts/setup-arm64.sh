#!/usr/bin/env bash
# Installs what the Linux ARM64 (aarch64) cross build and its tests need on
# Debian 12 (amd64), as root: the cross compiler, libcups, zlib and GTK 3's
# headers for arm64 through Debian's multiarch (they install beside the amd64
# ones), and qemu's user-mode emulator to run the tests.
# Idempotent: the package lists are refreshed only when something is missing.
set -euo pipefail

packages=(
  g++-aarch64-linux-gnu
  # what the CUPS library links, and the GTK 3 headers of its dialogs (GTK
  # itself is opened at run time)
  libcups2-dev:arm64 zlib1g-dev:arm64 libgtk-3-dev:arm64
  # the C++ tests
  libgtest-dev:arm64
  # the tests under emulation, and the C++ runtime they load there
  qemu-user libstdc++6:arm64
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
((${#missing[@]})) || exit 0

export DEBIAN_FRONTEND=noninteractive
dpkg --print-foreign-architectures | grep -qx arm64 || dpkg --add-architecture arm64
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
