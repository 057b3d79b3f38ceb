#!/usr/bin/env bash
# Restore jobs end to end: pellar-job backs a group of two machines up, then restores through
# child-process servants (starter, the built module, the disk kit stand-in) against xvn-sim
# and backupd-sim on 127.0.0.1: one machine to a new machine (its name taken, so the new one
# gets the job's time stamp), one machine in place and one disk as a disk restore, each
# restored disk's SHA-256 equal to the backed-up disk's; a restore whose servant fails leaves
# no machine it created on the platform.
#   restore_job_test.sh SOURCE_DIR BUILD_DIR
set -u
source_dir=$1
. "$source_dir/scripts/lib/e2e-frame.sh"
. "$source_dir/scripts/lib/restore-env.sh"
e2e_frame_begin pellar-restore-e2e "$2"

e2e_frame_start_sims
group=grp-e2e
vm_a=vm-e2e-a
vm_b=vm-e2e-b
sim_env_add_machine "$vm_a" e2e-a "$group" || fail "machine $vm_a not added"
sim_env_add_machine "$vm_b" e2e-b "$group" || fail "machine $vm_b not added"

# Runs the job file `name`.json (bounded) into run-NAME.{out,err}; prints the exit status.
run_job() {
  local name=$1
  timeout 300 "$pellar_job" run "$root/$name.json" --timeout 200 --quiet \
    >"$root/run-$name.out" 2>"$root/run-$name.err"
  echo $?
}
history() {
  jq -r --arg vm "$2" --arg key "$3" '.result["velmora-xvn"][] | select(.uuid == $vm) | .[$key]' \
    "$root/run-$1.out"
}

sim_env_backup_job "$root/backup.json" full "$group"
rc=$(run_job backup)
[ "$rc" -eq 0 ] || fail "backup: exit $rc: $(tail -n 20 "$root/run-backup.err")"
declare -A backed_up
for vm in "$vm_a" "$vm_b"; do
  for disk in "$vm-disk0" "$vm-disk1"; do
    backed_up[$vm/$disk]=$(restore_env_disk_sha256 "$vm" "$disk")
    restore_env_keep_disk "$vm" "$disk" "$root/kept-$disk"
  done
done
set_a=$(restore_env_last_set "$vm_a")
set_b=$(restore_env_last_set "$vm_b")
[ -n "$set_a" ] && [ -n "$set_b" ] || fail "backup: no sets to restore"

# To a new machine named like the source: the name is taken, the new one gets the stamp.
restore_env_job "$root/new.json" vm false timestamp \
  "$(restore_env_entry "$vm_a" e2e-a "$set_a" e2e-a)"
rc=$(run_job new)
[ "$rc" -eq 0 ] || fail "new machine: exit $rc: $(tail -n 20 "$root/run-new.err")"
grep -q 'Restore result (succeeded/total): 1/1.' "$root/run-new.err" ||
  fail "new machine: no result line 1/1"
new_vm=$(jq -r '.result["velmora-xvn"][0].uuid' "$root/run-new.out")
new_name=$(jq -r '.result["velmora-xvn"][0].name' "$root/run-new.out")
[[ $new_name =~ ^e2e-a_[0-9]{14}$ ]] || fail "new machine: named $new_name"
[ "$new_vm" != "$vm_a" ] && [ -n "$new_vm" ] || fail "new machine: id $new_vm"
[ "$(history new "$new_vm" succeed)" = true ] || fail "new machine: history is not a success"
for disk in "$vm_a-disk0" "$vm_a-disk1"; do
  size=$(restore_env_disk_size "$new_vm" "$disk")
  [ "$(restore_env_disk_sha256 "$new_vm" "$disk")" = \
    "$(restore_env_sha256_as_size "$root/kept-$disk" "$size")" ] ||
    fail "new machine: disk $disk differs from the backup"
done
[ "$(restore_env_machine_count "$new_name")" -eq 1 ] || fail "new machine: not on the platform"

# In place: the guest changes both disks of b after the backup; the restore undoes it.
sim_env_write_disk "$vm_b" "$vm_b-disk0" 0 65536 y || fail "the guest write failed"
sim_env_write_disk "$vm_b" "$vm_b-disk1" 4194304 4096 z || fail "the guest write failed"
restore_env_job "$root/inplace.json" vm true timestamp \
  "$(restore_env_entry "$vm_b" e2e-b "$set_b" e2e-b)"
rc=$(run_job inplace)
[ "$rc" -eq 0 ] || fail "in place: exit $rc: $(tail -n 20 "$root/run-inplace.err")"
[ "$(history inplace "$vm_b" succeed)" = true ] || fail "in place: history is not a success"
for disk in "$vm_b-disk0" "$vm_b-disk1"; do
  [ "$(restore_env_disk_sha256 "$vm_b" "$disk")" = "${backed_up[$vm_b/$disk]}" ] ||
    fail "in place: disk $disk differs from the backup"
done
[ "$(restore_env_machine_count e2e-b)" -eq 1 ] || fail "in place: a machine was created"

# A disk restore of a's first disk into a itself; its other disk is left as the guest wrote it.
sim_env_write_disk "$vm_a" "$vm_a-disk0" 0 4096 q || fail "the guest write failed"
sim_env_write_disk "$vm_a" "$vm_a-disk1" 0 4096 q || fail "the guest write failed"
changed_1=$(restore_env_disk_sha256 "$vm_a" "$vm_a-disk1")
restore_env_job "$root/disk.json" disk false timestamp \
  "$(restore_env_entry "$vm_a" e2e-a "$set_a" e2e-a "$vm_a" "$vm_a-disk0")"
rc=$(run_job disk)
[ "$rc" -eq 0 ] || fail "disk restore: exit $rc: $(tail -n 20 "$root/run-disk.err")"
[ "$(restore_env_disk_sha256 "$vm_a" "$vm_a-disk0")" = "${backed_up[$vm_a/$vm_a-disk0]}" ] ||
  fail "disk restore: the restored disk differs from the backup"
[ "$(restore_env_disk_sha256 "$vm_a" "$vm_a-disk1")" = "$changed_1" ] ||
  fail "disk restore: the disk not selected was written"

# A restore whose servant fails: the machine the job created is gone afterwards.
echo '{"method": "POST", "path": "/ovrin/20180725/backup-resources", "count": 50, "status": 500}' |
  sim_env_xvn_fault || fail "the fault was not planned"
restore_env_job "$root/failed.json" vm false timestamp \
  "$(restore_env_entry "$vm_a" e2e-a "$set_a" e2e-failed)"
rc=$(run_job failed)
[ "$rc" -eq 1 ] || fail "failed restore: exit $rc, expected 1"
grep -q 'Restore result (succeeded/total): 0/1.' "$root/run-failed.err" ||
  fail "failed restore: no result line 0/1"
[ "$(restore_env_machine_count e2e-failed)" -eq 0 ] ||
  fail "failed restore: the created machine was left on the platform"
! grep -q 'Failed to clear residual servers' "$root/run-failed.err" ||
  fail "failed restore: the clean-up failed"

exit $((failures > 0))
