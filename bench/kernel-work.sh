#!/usr/bin/env bash
# The work per destination pixel of each row kernel on aarch64, the NEON
# table against the portable one: instructions that qemu-aarch64 executes
# (one instruction per translation block, every block logged), counted for a
# run of kernel_work with two calls of the kernel and one with none; the
# difference over two rows' destination pixels is the kernel's share. An
# emulator's instruction count, not a time: it says how much work a kernel
# asks of the processor, not how fast an ARM processor does it.
#
# Usage: bench/kernel-work.sh    (after scripts/setup-arm64.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset arm64-bench >/dev/null
cmake --build --preset arm64-bench --target kernel_work >/dev/null
program=build/arm64-bench/bench/kernel_work
log=$(mktemp)
trap 'rm -f "$log"' EXIT

count() { # table kernel reps
  qemu-aarch64 -singlestep -d nochain,exec -D "$log" "$program" "$@"
  grep -c '^Trace' "$log"
}

reps=2
printf '%-30s %8s %10s %10s %7s\n' kernel pixels portable NEON ratio
while read -r kernel pixels; do
  per_pixel=()
  for table in portable fast; do
    base=$(count "$table" "$kernel" 0)
    with=$(count "$table" "$kernel" "$reps")
    per_pixel+=("$(awk -v a="$with" -v b="$base" -v n=$((reps * pixels)) 'BEGIN { printf "%.1f", (a - b) / n }')")
  done
  ratio=$(awk -v p="${per_pixel[0]}" -v f="${per_pixel[1]}" 'BEGIN { printf "%.2f", p / f }')
  printf '%-30s %8d %10s %10s %7s\n' "$kernel" "$pixels" "${per_pixel[0]}" "${per_pixel[1]}" "$ratio"
done < <(qemu-aarch64 "$program" --list)
echo "(instructions per destination pixel; ratio: portable / NEON)"
