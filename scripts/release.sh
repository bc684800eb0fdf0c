#!/usr/bin/env bash
# Builds the release of tarnwick into dist/, from a clean work tree:
#
#   dist/windows-x86-64/tarnwick.dll (+ .debug)   64-bit Windows
#   dist/windows-x86/tarnwick.dll (+ .debug)      32-bit Windows
#   dist/linux-x86-64/libtarnwick.so (+ .debug)   64-bit Linux, through CUPS
#   dist/linux-aarch64/libtarnwick.so (+ .debug)  Linux on 64-bit ARM, through CUPS
#   dist/tarnwick-natives-<version>.jar           the loader and the four libraries
#   dist/tarnwick-natives-<version>-sources.jar   the loader's sources
#   dist/tarnwick-natives-<version>-javadoc.jar   its documentation
#   dist/tarnwick-natives-<version>.pom           the POM of the three jars
#   <every file>.sha256                           its SHA-256 (sha256sum -c <file>.sha256)
#
# Every library is optimised (RelWithDebInfo), stripped, and carries a debug link to
# its .debug file beside it, which gdb finds there. The version is the CMake project
# version; the Windows DLLs carry it in their version resource, the Linux library in
# its SONAME. Installs what it needs first (Debian 12, as root).
#
# Usage: scripts/release.sh [--allow-dirty] [--no-setup]
#   --allow-dirty  build from a work tree with uncommitted changes (for the test command)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# The Linux library of the release: the one that prints through CUPS. The virtual-printer
# build links the tests' Win32 stand-in and is never released.
linux_preset=release-linux linux_platform=cups
arm64_preset=release-linux-aarch64

allow_dirty=0 setup=1
for arg in "$@"; do
  case "$arg" in
    --allow-dirty) allow_dirty=1 ;;
    --no-setup) setup=0 ;;
    *) echo "release: unknown option $arg" >&2; exit 2 ;;
  esac
done

if ((!allow_dirty)) && [[ -n $(git status --porcelain --untracked-files=normal) ]]; then
  echo "release: the work tree has uncommitted changes; commit them (or --allow-dirty):" >&2
  git status --short >&2
  exit 1
fi

if ((setup)); then
  if ((EUID == 0)); then
    scripts/setup-debian.sh --with-windows --with-arm64 >/dev/null
  else
    scripts/setup-debian.sh --with-windows --with-arm64 >/dev/null 2>&1 || sudo scripts/setup-debian.sh --with-windows --with-arm64
  fi
fi

jobs=${TARNWICK_JOBS:-4}
for preset in release-win64 release-win32 "$linux_preset" "$arm64_preset"; do
  echo "=== build $preset ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" | tail -n 1
done

build=$root/build/release
version=$(cat "$build/$linux_preset/tarnwick-version.txt")
for preset in release-win64 release-win32 "$arm64_preset"; do
  [[ $(cat "$build/$preset/tarnwick-version.txt") == "$version" ]] || {
    echo "release: $preset was configured with another version" >&2; exit 1; }
done
commit=$(git rev-parse HEAD)
# Every jar entry carries the commit's time, so that a jar can be built again byte for byte.
date=$(git log -1 --format=%cI HEAD)

dist=$root/dist
rm -rf "$dist"
mkdir -p "$dist"

# split <objcopy> <strip option> <built library> <dist folder> <name>: the stripped library
# and its debug file. A DLL needs no symbol table at all; a shared object keeps its dynamic one.
split() {
  local objcopy=$1 strip=$2 built=$3 folder=$dist/$4 name=$5
  mkdir -p "$folder"
  "$objcopy" --only-keep-debug "$built" "$folder/$name.debug"
  chmod 644 "$folder/$name.debug"
  # The link names the debug file and holds its CRC, so a debugger takes no other one.
  (cd "$folder" && "$objcopy" "$strip" --remove-section=.comment \
     --add-gnu-debuglink="$name.debug" "$built" "$name")
}
echo "=== dist/ ==="
split x86_64-w64-mingw32-objcopy --strip-all "$build/release-win64/native/tarnwick.dll" windows-x86-64 tarnwick.dll
split i686-w64-mingw32-objcopy --strip-all "$build/release-win32/native/tarnwick.dll" windows-x86 tarnwick.dll
linux_folder=linux-x86-64
split objcopy --strip-unneeded "$(readlink -f "$build/$linux_preset/native/libtarnwick.so")" "$linux_folder" libtarnwick.so
arm64_folder=linux-aarch64
split aarch64-linux-gnu-objcopy --strip-unneeded "$(readlink -f "$build/$arm64_preset/native/libtarnwick.so")" \
  "$arm64_folder" libtarnwick.so

jar_base=tarnwick-natives-$version
scripts/natives-jar.sh --version "$version" --work "$build/natives-jar" --date "$date" \
  --linux-platform "$linux_platform" \
  --jar "$dist/$jar_base.jar" --sources-jar "$dist/$jar_base-sources.jar" \
  --javadoc-jar "$dist/$jar_base-javadoc.jar" \
  windows-x86-64="$dist/windows-x86-64/tarnwick.dll" \
  windows-x86="$dist/windows-x86/tarnwick.dll" \
  linux-x86-64="$dist/$linux_folder/libtarnwick.so" \
  linux-aarch64="$dist/$arm64_folder/libtarnwick.so"

linux_note="The Linux libraries print through CUPS; they need libcups2 and zlib1g, and show the GTK 3 dialogs when GTK 3 is there."
cat >"$dist/$jar_base.pom" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<project xmlns="http://maven.apache.org/POM/4.0.0"
         xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"
         xsi:schemaLocation="http://maven.apache.org/POM/4.0.0 https://maven.apache.org/xsd/maven-4.0.0.xsd">
  <modelVersion>4.0.0</modelVersion>
  <groupId>calvorne</groupId>
  <artifactId>tarnwick-natives</artifactId>
  <version>$version</version>
  <packaging>jar</packaging>
  <name>tarnwick natives</name>
  <description>The tarnwick native printing library behind calvorne.core.print.NativePrinterJob, for 64-bit Windows (natives/windows-x86-64/tarnwick.dll), 32-bit Windows (natives/windows-x86/tarnwick.dll), 64-bit Linux (natives/linux-x86-64/libtarnwick.so) and Linux on 64-bit ARM (natives/linux-aarch64/libtarnwick.so), with its loader calvorne.tarnwick.natives.TarnwickNatives. The classifiers sources and javadoc hold the loader's sources and documentation. $linux_note</description>
  <properties>
    <tarnwick.commit>$commit</tarnwick.commit>
    <tarnwick.linuxPlatform>$linux_platform</tarnwick.linuxPlatform>
    <maven.compiler.release>17</maven.compiler.release>
  </properties>
</project>
EOF

# One checksum file per artefact, in sha256sum's format, beside it.
while IFS= read -r file; do
  (cd "$(dirname "$file")" && sha256sum "$(basename "$file")" >"$(basename "$file").sha256")
done < <(find "$dist" -type f ! -name '*.sha256' | sort)

echo "tarnwick $version ($commit) in dist/:"
(cd "$dist" && find . -type f ! -name '*.sha256' -printf '%P\t%s\n' | sort |
  awk -F'\t' '{ printf "  %-48s %10d bytes\n", $1, $2 }')
