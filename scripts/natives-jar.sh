#!/usr/bin/env bash
# Builds the natives jar: the loader (java/loader, package calvorne.tarnwick.natives) and
# one native library for each platform given, at natives/<platform>/<file name>, with a
# description (natives/tarnwick.properties: the version, the platforms and each file's
# SHA-256) and the manifest. Optionally also the sources jar and the javadoc jar of the
# loader. The dev build makes one with the Linux library for the tests, scripts/release.sh
# the one that ships.
#
# usage: scripts/natives-jar.sh --version V --work DIR --jar OUT [--sources-jar OUT]
#          [--javadoc-jar OUT] [--linux-platform NAME] [--date ISO-8601]
#          PLATFORM=LIBRARY...
#   PLATFORM  windows-x86-64, windows-x86, linux-x86-64, linux-aarch64 (the loader's names)
#   --linux-platform  what the Linux library prints through (a manifest entry)
#   --date    the time stamp of every jar entry, for jars that can be built again
#             byte for byte
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
version='' work='' jar='' sources_jar='' javadoc_jar='' linux_platform='' date=''
natives=()
while (($#)); do
  case "$1" in
    --version) version=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --jar) jar=$2; shift 2 ;;
    --sources-jar) sources_jar=$2; shift 2 ;;
    --javadoc-jar) javadoc_jar=$2; shift 2 ;;
    --linux-platform) linux_platform=$2; shift 2 ;;
    --date) date=$2; shift 2 ;;
    *=*) natives+=("$1"); shift ;;
    *) echo "natives-jar: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [[ -z $version || -z $work || -z $jar ]]; then
  echo "usage: $0 --version V --work DIR --jar OUT [--sources-jar OUT] [--javadoc-jar OUT]" \
       "[--linux-platform NAME] [--date ISO-8601] PLATFORM=LIBRARY..." >&2
  exit 2
fi

java_home=${JAVA_HOME:-$(dirname "$(dirname "$(readlink -f "$(command -v javac)")")")}
sources_dir=$root/java/loader/src
mapfile -t sources < <(cd "$sources_dir" && find . -name '*.java' | sort)

rm -rf "$work"
mkdir -p "$work/classes/natives" "$work/meta"

"$java_home/bin/javac" --release 17 -Xlint:all -Werror -encoding UTF-8 -d "$work/classes" \
  "${sources[@]/#/$sources_dir/}"

platforms=()
{
  echo "# The natives of tarnwick $version, and the SHA-256 the loader checks each against."
  echo "version=$version"
} >"$work/classes/natives/tarnwick.properties"
for native in "${natives[@]}"; do
  platform=${native%%=*} file=${native#*=}
  case $platform in
    windows-*) name=tarnwick.dll ;;
    *) name=libtarnwick.so ;;
  esac
  mkdir -p "$work/classes/natives/$platform"
  cp "$file" "$work/classes/natives/$platform/$name"
  echo "$platform.sha256=$(sha256sum "$file" | cut -d' ' -f1)" >>"$work/classes/natives/tarnwick.properties"
  platforms+=("$platform")
done
echo "platforms=${platforms[*]}" >>"$work/classes/natives/tarnwick.properties"

manifest() { # title [extra lines]
  echo "Implementation-Title: $1"
  echo "Implementation-Version: $version"
  echo "Implementation-Vendor: calvorne"
  shift
  local line
  for line in "$@"; do echo "$line"; done
}
extra=("Automatic-Module-Name: calvorne.tarnwick.natives" "Tarnwick-Natives: ${platforms[*]}")
[[ -n $linux_platform ]] && extra+=("Tarnwick-Linux-Platform: $linux_platform")
manifest "tarnwick natives" "${extra[@]}" >"$work/meta/natives.mf"

date_option=()
[[ -n $date ]] && date_option=(--date "$date")
make_jar() { # out manifest dir
  rm -f "$1"
  mkdir -p "$(dirname "$1")"
  "$java_home/bin/jar" --create --file "$1" --manifest "$2" "${date_option[@]}" -C "$3" .
}
make_jar "$jar" "$work/meta/natives.mf" "$work/classes"

if [[ -n $sources_jar ]]; then
  manifest "tarnwick natives (sources)" >"$work/meta/sources.mf"
  make_jar "$sources_jar" "$work/meta/sources.mf" "$sources_dir"
fi

if [[ -n $javadoc_jar ]]; then
  # Every warning is an error: the documentation ships as it is.
  "$java_home/bin/javadoc" -quiet -Xdoclint:all -Werror -notimestamp -encoding UTF-8 \
    --release 17 -d "$work/javadoc" -sourcepath "$sources_dir" \
    -doctitle "tarnwick natives $version" -windowtitle "tarnwick natives $version" \
    calvorne.tarnwick.natives
  manifest "tarnwick natives (documentation)" >"$work/meta/javadoc.mf"
  make_jar "$javadoc_jar" "$work/meta/javadoc.mf" "$work/javadoc"
fi
