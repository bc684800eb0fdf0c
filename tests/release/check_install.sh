#!/usr/bin/env bash
# Checks what `cmake --install` puts under a prefix for a Linux build with the Java side:
# libtarnwick.so with its SONAME link and versioned file in <libdir>/jni, and the natives
# jar, versioned and unversioned, in <datadir>/java.
# Usage: tests/release/check_install.sh BUILD_DIR
set -euo pipefail
build=$1
version=$(cat "$build/tarnwick-version.txt")
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
failures=0
expect() { # <path under the prefix> <what it must be: file or the target of a link>
  local path=$root/usr/$1 what="a file"
  [[ $2 == file ]] || what="a link to $2"
  if [[ $2 == file && -f $path && ! -L $path ]] || [[ $2 != file && $(readlink "$path" 2>/dev/null) == "$2" ]]; then
    echo "ok   /usr/$1: $what"
  else
    echo "FAIL /usr/$1: not $what"
    failures=$((failures + 1))
  fi
}
expect "lib/jni/libtarnwick.so.$version" file
soname=$(readelf -d "$root/usr/lib/jni/libtarnwick.so.$version" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
expect "lib/jni/$soname" "libtarnwick.so.$version"
expect lib/jni/libtarnwick.so "$soname"
expect "share/java/tarnwick-natives-$version.jar" file
expect share/java/tarnwick-natives.jar "tarnwick-natives-$version.jar"
echo "install check: $failures failure(s)"
((failures == 0))
