#!/usr/bin/env bash
# Installs everything the build, the tests and the benchmarks need on Debian 12.
# Idempotent: packages already present are not asked for again.
# Usage: scripts/setup-debian.sh [--with-windows] [--with-arm64]
set -euo pipefail

want_windows=0 want_arm64=0
for arg in "$@"; do
  case "$arg" in
    --with-windows) want_windows=1 ;;
    --with-arm64) want_arm64=1 ;;
    *) echo "setup: unknown option $arg" >&2; exit 2 ;;
  esac
done

packages=(
  # build and C++ tests
  build-essential cmake ninja-build pkg-config git clang-format
  libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev
  # sanitizers and libFuzzer
  clang libclang-rt-14-dev
  # the Java side and its tests
  openjdk-17-jdk-headless junit5
  # benchmark peers
  libswscale-dev libpixman-1-dev libstb-dev
  # the GTK print dialogs (headers only at build time) and their tests on Xvfb,
  # with and without a window manager: the JDK's own GTK 2 and GTK 3 look and
  # feel needs the full JRE
  libgtk-3-dev xvfb xdotool x11-utils openbox openjdk-17-jre libgtk2.0-0
  # the Linux build over CUPS and its tests: a CUPS server with cups-pdf queues,
  # Ghostscript to render their PDFs
  libcups2-dev cups printer-driver-cups-pdf ghostscript
  # driverless (IPP Everywhere) printers for the tests, and the DNS-SD they need;
  # lpr, through which the JDK's own printing (the benchmark's peer) spools
  cups-ipp-utils avahi-daemon dbus cups-bsd
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

if ((want_windows)); then
  "$(dirname "$0")/setup-windows.sh"
fi
if ((want_arm64)); then
  "$(dirname "$0")/setup-arm64.sh"
fi
