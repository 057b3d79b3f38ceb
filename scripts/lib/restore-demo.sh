# The restore part of scripts/demo.sh (sourced by it after sim-env.sh and restore-env.sh):
# after the backups, one machine is restored to a new machine (named like the source, so the
# "timestamp" rule gives it a new name), one in place after its guest changed it, and one disk
# as a disk restore; every restored disk's SHA-256 is compared with the disk as it was backed
# up. Uses the demo's `root`, `build` and `machines`.

declare -A demo_restore_mbps
demo_restore_rows=()
demo_restore_mismatches=0

# Keeps every disk of the machines as the last backup read it (the machines are stopped, so
# the disks equal the backup's snapshot).
demo_keep_backed_up_disks() {
  local vm disk
  for vm in "${machines[@]}"; do
    for disk in "$vm-disk0" "$vm-disk1"; do
      restore_env_keep_disk "$vm" "$disk" "$root/kept-$disk"
    done
  done
}

# Runs the restore job `name` (its definition written already); keeps its rate in MB/s.
demo_run_restore() {
  local name=$1 what=$2
  echo "== restore: $what (pellar-job run)"
  local start end
  start=$(date +%s.%N)
  if ! "$build/host/bin/pellar-job" run "$root/restore-$name.json" --timeout 600 \
    >"$root/restore-$name.out" 2>"$root/restore-$name.err"; then
    echo "demo: the restore ($what) failed; its last log lines:" >&2
    tail -n 30 "$root/restore-$name.err" >&2
    return 1
  fi
  end=$(date +%s.%N)
  grep 'Restore result (succeeded/total)' "$root/restore-$name.err" | sed 's/^/   /'
  local bytes
  bytes=$(jq '[.result["velmora-xvn"][].size] | add // 0' "$root/restore-$name.out")
  demo_restore_mbps[$name]=$(awk -v b="$bytes" -v s="$start" -v e="$end" \
    'BEGIN { printf "%.1f", b / 1048576 / (e - s) }')
}

# Compares disk `disk` of machine `vm` with the kept copy of `kept` and adds a table row.
demo_check_disk() {
  local job=$1 vm=$2 disk=$3 kept=$4 expected got match=yes
  got=$(restore_env_disk_sha256 "$vm" "$disk")
  expected=$(restore_env_sha256_as_size "$root/kept-$kept" "$(restore_env_disk_size "$vm" "$disk")")
  if [ "$got" != "$expected" ]; then
    match=NO
    demo_restore_mismatches=$((demo_restore_mismatches + 1))
  fi
  demo_restore_rows+=("$vm|$disk|$match|${demo_restore_mbps[$job]}|$got")
}

demo_restore() {
  local web=${machines[0]} db=${machines[1]} set_web set_db new_vm
  set_web=$(restore_env_last_set "$web")
  set_db=$(restore_env_last_set "$db")

  restore_env_job "$root/restore-new.json" vm false timestamp \
    "$(restore_env_entry "$web" "${web#vm-}" "$set_web" "${web#vm-}")"
  demo_run_restore new "$web to a new machine, name collision rule \"timestamp\""
  new_vm=$(jq -r '.result["velmora-xvn"][0].uuid' "$root/restore-new.out")
  echo "   new machine $new_vm named $(jq -r '.result["velmora-xvn"][0].name' "$root/restore-new.out")"
  demo_check_disk new "$new_vm" "$web-disk0" "$web-disk0"
  demo_check_disk new "$new_vm" "$web-disk1" "$web-disk1"

  echo "== changing 1 MiB of each disk of $db, as its guest would"
  sim_env_write_disk "$db" "$db-disk0" 0 1048576 c
  sim_env_write_disk "$db" "$db-disk1" 0 1048576 d
  restore_env_job "$root/restore-inplace.json" vm true timestamp \
    "$(restore_env_entry "$db" "${db#vm-}" "$set_db" "${db#vm-}")"
  demo_run_restore inplace "$db in place"
  demo_check_disk inplace "$db" "$db-disk0" "$db-disk0"
  demo_check_disk inplace "$db" "$db-disk1" "$db-disk1"

  echo "== changing 1 MiB of $web-disk1, as its guest would"
  sim_env_write_disk "$web" "$web-disk1" 0 1048576 e
  restore_env_job "$root/restore-disk.json" disk false timestamp \
    "$(restore_env_entry "$web" "${web#vm-}" "$set_web" "${web#vm-}" "$web" "$web-disk1")"
  demo_run_restore disk "disk $web-disk1 of $web as a disk restore"
  demo_check_disk disk "$web" "$web-disk1" "$web-disk1"
}

demo_print_restores() {
  echo "== restored disks against the backed-up disks"
  printf '   %-44s %-18s %-14s %8s  %s\n' machine disk "SHA-256 match" "MB/s" sha256
  local row vm disk match mbps sha
  for row in "${demo_restore_rows[@]}"; do
    IFS='|' read -r vm disk match mbps sha <<<"$row"
    printf '   %-44s %-18s %-14s %8s  %s\n' "$vm" "$disk" "$match" "$mbps" "$sha"
  done
  if [ "$demo_restore_mismatches" -ne 0 ]; then
    echo "demo: $demo_restore_mismatches restored disk(s) differ from the backup" >&2
    return 1
  fi
}
