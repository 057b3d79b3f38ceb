#!/usr/bin/env bash
# What a restore leaves when one of its steps fails: each row fails one step of one restore
# through the simulators' and the disk kit's fault switches (or stops the job part-way), then
# checks pellar-job's exit status and state, the restore's history as the job records it, and
# what is left: no machine the failed restore created, no lease, no "Pellar3" snapshot, no
# staging file; a machine restored into (in place or a disk) is still there. Then the same
# restore again succeeds and every restored disk's SHA-256 equals the backed-up disk's. Each
# row restores from a machine of its own; all run on 127.0.0.1.
#   restore_fault_table_test.sh SOURCE_DIR BUILD_DIR
set -u
source_dir=$1
. "$source_dir/scripts/lib/e2e-frame.sh"
. "$source_dir/scripts/lib/restore-env.sh"
e2e_frame_begin pellar-restore-faults "$2"

e2e_frame_start_sims

rows=(create_500 create_task write_new write_inplace write_disk start stopped)
vm_of() { echo "vm-rft-$1"; }
for row in "${rows[@]}"; do
  sim_env_add_machine "$(vm_of "$row")" "rft-$row" grp-rft || fail "$row: machine not added"
done

# Runs the job file `name`.json (stopped after `timeout` seconds) into run-NAME.{out,err};
# prints pellar-job's exit status.
run_job() {
  local name=$1 timeout=${2:-120}
  timeout 300 "$pellar_job" run "$root/$name.json" --timeout "$timeout" --quiet \
    >"$root/run-$name.out" 2>"$root/run-$name.err"
  echo $?
}
state_of() { jq -r '.activity.state_name' "$root/run-$1.out"; }
# The run's one restore history (empty when it has none), and a key of it.
restore_history() { jq -c '.result["velmora-xvn"][0] // empty' "$root/run-$1.out"; }
history_key() { restore_history "$1" | jq -r --arg key "$2" '.[$key]'; }
result_line() { grep -o 'Restore result (succeeded/total): [0-9]*/[0-9]*\.' "$root/run-$1.err"; }
machine_total() { jq '.machines | length' "$SIM_ENV_ROOT/xvn-state/state.json"; }
leases() { jq '.leases | length' "$SIM_ENV_ROOT/xvn-state/state.json"; }
snapshots() {
  jq '[.snapshots[] | select(.name | startswith("Pellar3"))] | length' "$SIM_ENV_ROOT/xvn-state/state.json"
}
staging_files() { find "$PELLAR_ROOT/var/cache" -type f 2>/dev/null; }

# Every row's machine is backed up first, in one job; its disks are kept as backed up.
sim_env_backup_job "$root/backup.json" full grp-rft '{"parallel_vms": 4, "parallel_vms_per_host": 4}'
rc=$(run_job backup 200)
[ "$rc" -eq 0 ] || fail "backup: exit $rc: $(tail -n 20 "$root/run-backup.err")"
declare -A set_of
for row in "${rows[@]}"; do
  vm=$(vm_of "$row")
  set_of[$row]=$(restore_env_last_set "$vm")
  [ -n "${set_of[$row]}" ] && [ "${set_of[$row]}" != null ] || fail "$row: no set to restore"
  for disk in "$vm-disk0" "$vm-disk1"; do
    restore_env_keep_disk "$vm" "$disk" "$root/kept-$disk"
  done
done

# Writes row `row`'s restore job `name`: "new" to a new machine named after the row, "inplace"
# over the source machine, "disk" its first disk into it; `start` true starts the machine.
write_restore() {
  local row=$1 name=$2 kind=$3 start=${4:-false} vm entry
  vm=$(vm_of "$row")
  case $kind in
  new) entry=$(restore_env_entry "$vm" "rft-$row" "${set_of[$row]}" "rft-$row-restored") ;;
  inplace) entry=$(restore_env_entry "$vm" "rft-$row" "${set_of[$row]}" "rft-$row") ;;
  disk) entry=$(restore_env_entry "$vm" "rft-$row" "${set_of[$row]}" "rft-$row" "$vm" "$vm-disk0") ;;
  esac
  local subtype=vm original=false
  [ "$kind" = inplace ] && original=true
  [ "$kind" = disk ] && subtype=disk
  restore_env_job "$root/$name.json" "$subtype" "$original" timestamp "$entry"
  restore_env_set_option "$root/$name.json" start_vm "$start"
}

# The failed restore `name` of `row`: its exit status, state, result line and history, and
# nothing left; `history` "none" when the entry gets no history (its machine not created).
check_failed() {
  local row=$1 name=$2 rc=$3 state=${4:-error} history=${5:-failed}
  [ "$rc" -eq 1 ] || fail "$row: exit $rc, expected 1"
  [ "$(state_of "$name")" = "$state" ] || fail "$row: state $(state_of "$name"), expected $state"
  [ "$(result_line "$name")" = 'Restore result (succeeded/total): 0/1.' ] ||
    fail "$row: result line '$(result_line "$name")'"
  if [ "$history" = none ]; then
    [ -z "$(restore_history "$name")" ] || fail "$row: a history for a machine never created"
  else
    [ "$(history_key "$name" succeed)" = false ] || fail "$row: the history is not a failure"
    [ -n "$(history_key "$name" end_time)" ] || fail "$row: the history has no end time"
  fi
  [ "$(jq '.activity.size + .activity.set_size' "$root/run-$name.out")" = 0 ] ||
    fail "$row: the job's sums count the failed restore"
  [ "$(leases)" -eq 0 ] || fail "$row: a lease was left"
  [ "$(snapshots)" -eq 0 ] || fail "$row: a snapshot was left"
  [ -z "$(staging_files)" ] || fail "$row: staging files were left: $(staging_files)"
}

# The restore `name` of `row` to a new machine left no machine behind.
check_no_machine() {
  local row=$1 before=$2
  [ "$(machine_total)" -eq "$before" ] || fail "$row: the failed restore left a machine"
  [ "$(restore_env_machine_count "rft-$row-restored")" -eq 0 ] ||
    fail "$row: a machine named rft-$row-restored is on the platform"
}

# Every disk of machine `target` (or only `disks`) equals row `row`'s source disk as backed up.
check_disks() {
  local row=$1 target=$2 vm disk size
  shift 2
  vm=$(vm_of "$row")
  [ $# -gt 0 ] || set -- "$vm-disk0" "$vm-disk1"
  for disk in "$@"; do
    restore_env_disk_equals_kept "$target" "$disk" "$root/kept-$disk" ||
      fail "$row: disk $disk of $target differs from the backup"
  done
}

# The same restore again, without the fault: it succeeds and its disks equal the backup's.
# Leaves the machine restored into in `again_target`.
again_target=
check_again() {
  local row=$1 name=$2 kind=$3 rc target
  write_restore "$row" "$name-again" "$kind" "${4:-false}"
  rc=$(run_job "$name-again")
  [ "$rc" -eq 0 ] || fail "$row: the restore again: exit $rc: $(tail -n 5 "$root/run-$name-again.err")"
  [ "$(history_key "$name-again" succeed)" = true ] || fail "$row: the restore again is not a success"
  target=$(history_key "$name-again" uuid)
  if [ "$kind" = disk ]; then
    check_disks "$row" "$target" "$(vm_of "$row")-disk0"
  else
    check_disks "$row" "$target"
  fi
  [ "$(leases)" -eq 0 ] || fail "$row: the restore again left a lease"
  again_target=$target
}

# The machine's creation is refused (HTTP 500): the entry is dropped, nothing is created.
before=$(machine_total)
echo '{"method": "POST", "path": "/ovrin/20180725/servers/config", "count": 1, "status": 500}' |
  sim_env_xvn_fault || fail "create_500: fault not planned"
write_restore create_500 create_500 new
check_failed create_500 create_500 "$(run_job create_500)" error none
check_no_machine create_500 "$before"
check_again create_500 create_500 new

# The machine's creation task fails: the machine the platform named is not left behind.
before=$(machine_total)
echo '{"operation": "create_server", "count": 1, "outcome": "failure"}' | sim_env_xvn_task_plan ||
  fail "create_task: plan not made"
write_restore create_task create_task new
check_failed create_task create_task "$(run_job create_task)" error none
check_no_machine create_task "$before"
check_again create_task create_task new

# The first disk write of the servant fails: the new machine is deleted.
before=$(machine_total)
write_restore write_new write_new new
check_failed write_new write_new "$(QVDISKLIB_SIM_FAULT=write:1:7 run_job write_new)"
check_no_machine write_new "$before"
grep -q 'Failed to clear residual servers' "$root/run-write_new.err" && fail "write_new: the clean-up failed"
check_again write_new write_new new

# In place and as a disk restore: the machine restored into stays, the job fails; the restore
# again undoes what the guest wrote meanwhile and what the failed run wrote.
for row in write_inplace write_disk; do
  vm=$(vm_of "$row")
  kind=inplace
  [ "$row" = write_disk ] && kind=disk
  sim_env_write_disk "$vm" "$vm-disk0" 0 65536 y || fail "$row: the guest write failed"
  sim_env_write_disk "$vm" "$vm-disk1" 0 4096 y || fail "$row: the guest write failed"
  changed_1=$(restore_env_disk_sha256 "$vm" "$vm-disk1")
  write_restore "$row" "$row" "$kind"
  check_failed "$row" "$row" "$(QVDISKLIB_SIM_FAULT=write:1:7 run_job "$row")"
  [ "$(restore_env_machine_count "rft-$row")" -eq 1 ] || fail "$row: the machine restored into is gone"
  [ "$(history_key "$row" uuid)" = "$vm" ] || fail "$row: the history names $(history_key "$row" uuid)"
  check_again "$row" "$row" "$kind"
  [ "$again_target" = "$vm" ] || fail "$row: the restore again went to $again_target"
  if [ "$row" = write_disk ]; then
    [ "$(restore_env_disk_sha256 "$vm" "$vm-disk1")" = "$changed_1" ] ||
      fail "$row: the disk not selected was written"
  fi
done

# The machine's start is refused: the disks are written, so the restore succeeds with a
# warning, and the machine stays stopped; the restore again starts it.
echo '{"method": "POST", "path": "/ovrin/20180725/servers/{id}/start", "count": 1, "status": 500}' |
  sim_env_xvn_fault || fail "start: fault not planned"
write_restore start start new true
rc=$(run_job start)
[ "$rc" -eq 0 ] || fail "start: exit $rc: $(tail -n 5 "$root/run-start.err")"
[ "$(history_key start succeed)" = true ] || fail "start: the history is not a success"
grep -q 'Failed to start server: name' "$root/run-start.err" || fail "start: no warning of the refused start"
target=$(history_key start uuid)
check_disks start "$target"
[ "$(restore_env_server_status "$target")" = stopped ] || fail "start: the machine is $(restore_env_server_status "$target")"
[ "$(leases)" -eq 0 ] || fail "start: a lease was left"
check_again start start new true
[ "$(restore_env_server_status "$again_target")" = running ] || fail "start: the restore again did not start its machine"

# Stopped part-way: the restore lease's task is slow, the job's time-out stops it meanwhile.
before=$(machine_total)
echo '{"operation": "create_backup_resource", "count": 1, "outcome": "finish", "delay_ms": 15000}' |
  sim_env_xvn_task_plan || fail "stopped: plan not made"
write_restore stopped stopped new
check_failed stopped stopped "$(run_job stopped 8)" canceled
grep -q 'stop requested' "$root/run-stopped.err" || fail "stopped: the job was not stopped part-way"
check_no_machine stopped "$before"
check_again stopped stopped new

exit $((failures > 0))
