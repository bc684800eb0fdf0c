#!/usr/bin/env bash
# A name server that never answers: the host lookup test's SilentResolver
# cases, in a mount namespace of their own whose /etc/resolv.conf names a
# server on a loopback address, with a long timeout of the resolver's own
# (needs root, or the right to make namespaces; exits 77, skipped, without it).
#   silent_resolver_test.sh [EMULATOR] TEST_BINARY
set -uo pipefail
unshare -m true 2>/dev/null || { echo "silent_resolver_test: no mount namespace here: skipped"; exit 77; }
# An address of the loopback network of this run's own: builds tested side by
# side (the arm64 stage beside the linux one) each bind their own.
server=127.$((RANDOM % 200 + 20)).$((RANDOM % 250 + 1)).$((RANDOM % 250 + 1))
conf=$(mktemp -t tarnwick-resolv.XXXXXX)
trap 'rm -f "$conf"' EXIT
printf 'nameserver %s\noptions timeout:30 attempts:1\n' "$server" >"$conf"
chmod 644 "$conf"
TARNWICK_TEST_SILENT_RESOLVER=$server timeout 120 \
  unshare -m sh -c 'conf=$1; shift; mount --bind "$conf" /etc/resolv.conf && exec "$@" --gtest_filter="SilentResolver.*"' \
  sh "$conf" "$@"
