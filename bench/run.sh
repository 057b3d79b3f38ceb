#!/usr/bin/env bash
# Image writer and reader benchmark: one table from one run.
#   bench/run.sh [BUILD_DIR]   (default build/; the benchmark is built there first)
# Each row is its own process, so its peak RSS is its own: the 256 MiB and the 4 GiB disks
# show that memory stays flat in the disk's size. Files go to /dev/shm when it exists (the
# figures are then the writer's and reader's, not the disk's), else to the temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
cmake --build "$build" --target bench_image_pool >/dev/null

base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base="${TMPDIR:-/tmp}"
work="$(mktemp -d "$base/pellar-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT

printf '%-9s %-9s %-7s %-5s %-8s %-10s %-10s %-12s %-9s %s\n' \
  "disk MiB" "data MiB" "data" "codec" "threads" "write MB/s" "read MB/s" "image bytes" \
  "peak RSS" "check"
run() {
  row="$("$build/bench/bench_image_pool" "$work" "$@")"
  IFS=$'\t' read -r disk data kind codec threads wr rd image rss check <<<"$row"
  printf '%-9s %-9s %-7s %-5s %-8s %-10s %-10s %-12s %-9s %s\n' \
    "$disk" "$data" "$kind" "$codec" "$threads" "$wr" "$rd" "$image" "${rss} MiB" "$check"
}
run 256 random zstd
run 256 random none
run 256 text zstd
run 256 text none
run 4096 text zstd
run 4096 random none
