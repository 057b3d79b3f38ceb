#!/usr/bin/env bash
# Backs up a group of two machines of a simulated platform, end to end:
# starts xvn-sim (the platform) and backupd-sim (stored logins, storage pools, catalog) on
# 127.0.0.1, registers the platform login and a directory storage pool, runs a full backup job
# of the group through pellar-job (one child-process servant per machine, the disk kit
# stand-in reading the disks over NBD), changes some blocks as the machines' guests would,
# runs an incremental backup, and prints the catalog's backup sets and how long each job took.
#   scripts/demo.sh              build in build/ first (installing packages as root)
#   scripts/demo.sh --no-build   use what build/ holds
# Everything lives in a temporary directory that is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${VELMORA_BUILD_DIR:-build}
. scripts/lib/sim-env.sh

root=$(mktemp -d /tmp/velmora-demo-XXXXXX)
cleanup() {
  sim_env_stop
  rm -rf "$root"
}
trap cleanup EXIT

group=grp-demo
machines=(vm-demo-web vm-demo-db)
declare -A took

demo_build() {
  ./scripts/install-deps.sh
  cmake -S . -B "$build" -G Ninja >/dev/null
  cmake --build "$build" --parallel >/dev/null
}

demo_start() {
  echo "== starting xvn-sim and backupd-sim on 127.0.0.1, registering the login and the pool"
  sim_env_start "$root" "$build" "$PWD"
  local vm
  for vm in "${machines[@]}"; do
    sim_env_add_machine "$vm" "${vm#vm-}" "$group"
  done
  echo "   platform on port $SIM_ENV_XVN_PORT, backup server on port $SIM_ENV_BACKUPD_PORT," \
    "group $group: ${machines[*]}"
}

# Runs a backup job of `subtype` over the group through pellar-job and keeps its duration.
demo_backup() {
  local subtype=$1
  local definition=$root/backup-$subtype.json
  echo "== $subtype backup of group $group (pellar-job run)"
  sim_env_backup_job "$definition" "$subtype" "$group"
  local start end
  start=$(date +%s.%N)
  if ! "$build/host/bin/pellar-job" run "$definition" --timeout 600 \
    >"$root/backup-$subtype.out" 2>"$root/backup-$subtype.err"; then
    echo "demo: the $subtype backup failed; its last log lines:" >&2
    tail -n 30 "$root/backup-$subtype.err" >&2
    return 1
  fi
  end=$(date +%s.%N)
  took[$subtype]=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", e - s }')
  grep 'Backup result (succeeded/total)' "$root/backup-$subtype.err" | sed 's/^/   /'
}

# Writes some blocks into the first disk of every machine, as its guest would.
demo_change_blocks() {
  echo "== changing 64 KiB at 4 MiB and 128 KiB at 12 MiB of each machine's first disk"
  local vm
  for vm in "${machines[@]}"; do
    sim_env_write_disk "$vm" "$vm-disk0" 4194304 65536 a
    sim_env_write_disk "$vm" "$vm-disk0" 12582912 131072 b
  done
}

demo_print_catalog() {
  echo "== the catalog's backup sets"
  printf '   %-12s %-12s %-36s %12s %12s  %s\n' machine type set size stored parent
  sim_env_catalog_sets | jq -r '.sets[] | [.vm_id, .type, .uuid, .size,
      ([.storages[]?.size] | add // 0), (if (.parent_id // "") == "" then "-" else .parent_id end)]
      | @tsv' |
    while IFS=$'\t' read -r vm type uuid size stored parent; do
      printf '   %-12s %-12s %-36s %12s %12s  %s\n' "${vm#vm-}" "$type" "$uuid" "$size" "$stored" "$parent"
    done
  echo "== time each job took"
  local subtype
  for subtype in full incremental; do
    printf '   %-12s %s s\n' "$subtype" "${took[$subtype]}"
  done
}

main() {
  [ "${1:-}" = "--no-build" ] || demo_build
  demo_start
  demo_backup full
  demo_change_blocks
  demo_backup incremental
  demo_print_catalog
}

main "$@"
