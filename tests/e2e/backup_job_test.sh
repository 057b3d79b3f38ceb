#!/usr/bin/env bash
# Backup jobs end to end: pellar-job runs a group of two machines through child-process
# servants (starter, the built module, the disk kit stand-in) against xvn-sim and
# backupd-sim on 127.0.0.1. A full and then an incremental run commit a set per machine each,
# chained; a machine whose disk exports fail fails the job while the other's set is still
# committed; a machine excluded by name counts as failed; a group without machines fails
# before anything is scheduled; a job stopped part-way ends canceled with no snapshot or
# lease left.
#   backup_job_test.sh SOURCE_DIR BUILD_DIR
set -u
source_dir=$1
. "$source_dir/scripts/lib/e2e-frame.sh"
e2e_frame_begin pellar-backup-e2e "$2"

e2e_frame_start_sims
group=grp-e2e
vm_a="vm-e2e-a"
vm_b="vm-e2e-b"
sim_env_add_machine "$vm_a" e2e-a "$group" || fail "machine $vm_a not added"
sim_env_add_machine "$vm_b" e2e-b "$group" || fail "machine $vm_b not added"

# Runs a backup of `subtype` (bounded by `timeout` seconds) into run-NAME.{json,out,err};
# prints pellar-job's exit status.
run_job() {
  local name=$1 subtype=$2 timeout=${3:-120} options=${4:-'{}'} source_group=${5:-$group}
  sim_env_backup_job "$root/run-$name.json" "$subtype" "$source_group" "$options"
  timeout 300 "$pellar_job" run "$root/run-$name.json" --timeout "$timeout" --quiet \
    >"$root/run-$name.out" 2>"$root/run-$name.err"
  echo $?
}

# The sets of machine `vm` in commit order, one JSON object a line.
sets_of() { sim_env_catalog_sets | jq -c --arg vm "$1" '.sets[] | select(.vm_id == $vm)'; }
# A member of the history of `vm` in the run's report.
history() {
  jq -r --arg vm "$2" --arg key "$3" '.result["velmora-xvn"][] | select(.uuid == $vm) | .[$key]' \
    "$root/run-$1.out"
}
state_of() { jq -r '.activity.state_name' "$root/run-$1.out"; }

# Full, then incremental after the guest changed 64 KiB of one disk of machine a.
rc=$(run_job full full)
[ "$rc" -eq 0 ] || fail "full: exit $rc: $(tail -n 20 "$root/run-full.err")"
[ "$(state_of full)" = completed ] || fail "full: state $(state_of full)"
grep -q 'Backup result (succeeded/total): 2/2.' "$root/run-full.err" ||
  fail "full: no result line 2/2"
for vm in "$vm_a" "$vm_b"; do
  [ "$(history full "$vm" succeed)" = true ] || fail "full: $vm's history is not a success"
  [ "$(history full "$vm" transport_modes)" = nbd ] || fail "full: $vm's transport mode"
  [ -n "$(history full "$vm" end_time)" ] || fail "full: $vm's history has no end time"
  [ "$(history full "$vm" host)" = "$SIM_ENV_HOST" ] || fail "full: $vm's host is not its id"
  [ "$(sets_of "$vm" | jq -r .type)" = full ] || fail "full: $vm has no single full set"
done
[ "$(jq '.result["velmora-xvn"] | length' "$root/run-full.out")" -eq 2 ] ||
  fail "full: not two histories"
full_size=$(jq '.activity.size' "$root/run-full.out")
[ "$full_size" -gt 0 ] || fail "full: the job read nothing"

sim_env_write_disk "$vm_a" "$vm_a-disk0" 4194304 65536 x || fail "the guest write failed"
rc=$(run_job incr incremental)
[ "$rc" -eq 0 ] || fail "incremental: exit $rc: $(tail -n 20 "$root/run-incr.err")"
for vm in "$vm_a" "$vm_b"; do
  full_uuid=$(sets_of "$vm" | jq -r 'select(.type == "full") | .uuid')
  last=$(sets_of "$vm" | tail -n 1)
  [ "$(jq -r .type <<<"$last")" = incremental ] || fail "incremental: $vm's new set is not incremental"
  [ "$(jq -r .parent_id <<<"$last")" = "$full_uuid" ] || fail "incremental: $vm's set has another parent"
  [ "$(history incr "$vm" succeed)" = true ] || fail "incremental: $vm's history is not a success"
done
[ "$(history incr "$vm_a" set_size)" -eq 65536 ] ||
  fail "incremental: $vm_a's set holds $(history incr "$vm_a" set_size) bytes, not the 64 KiB written"
[ "$(history incr "$vm_b" set_size)" -eq 0 ] || fail "incremental: $vm_b changed nothing yet its set is not empty"
[ "$(jq '.activity.set_size' "$root/run-incr.out")" -eq 65536 ] || fail "incremental: the job's set size"

# Machine b's disk exports fail: the job fails, machine a's set is committed all the same.
sets_a=$(sets_of "$vm_a" | wc -l)
sets_b=$(sets_of "$vm_b" | wc -l)
echo "{\"method\": \"GET\", \"path\": \"/ovrin/20180725/servers/$vm_b/disk-exports\", \"count\": 50, \"status\": 500}" |
  sim_env_xvn_fault || fail "the fault was not planned"
rc=$(run_job fault full)
[ "$rc" -eq 1 ] || fail "fault: exit $rc, expected 1"
[ "$(state_of fault)" = error ] || fail "fault: state $(state_of fault)"
grep -q 'Backup result (succeeded/total): 1/2.' "$root/run-fault.err" || fail "fault: no result line 1/2"
[ "$(sets_of "$vm_a" | wc -l)" -eq $((sets_a + 1)) ] || fail "fault: $vm_a's set was not committed"
[ "$(sets_of "$vm_b" | wc -l)" -eq "$sets_b" ] || fail "fault: $vm_b got a set"
[ "$(history fault "$vm_a" succeed)" = true ] || fail "fault: $vm_a's history is not a success"
[ "$(history fault "$vm_b" succeed)" = false ] || fail "fault: $vm_b's history is a success"
[ -n "$(history fault "$vm_b" end_time)" ] || fail "fault: $vm_b's answer did not reach its history"
echo "{}" | sim_env_control "$SIM_ENV_XVN_PORT" /_sim/reset ||
  fail "the platform was not reset"
sim_env_add_machine "$vm_a" e2e-a "$group" || fail "machine $vm_a not added again"
sim_env_add_machine "$vm_b" e2e-b "$group" || fail "machine $vm_b not added again"

# A machine excluded by name is skipped: it counts in the total, so the job fails although
# the other machine's backup succeeded; its history starts and ends at once.
sets_b=$(sets_of "$vm_b" | wc -l)
rc=$(run_job skip full 120 '{"exclusion": ["e2e-b"]}')
[ "$rc" -eq 1 ] || fail "skip: exit $rc, expected 1"
grep -q 'Backup result (succeeded/total): 1/2.' "$root/run-skip.err" || fail "skip: no result line 1/2"
[ "$(history skip "$vm_a" succeed)" = true ] || fail "skip: $vm_a's history is not a success"
[ "$(history skip "$vm_b" succeed)" = false ] || fail "skip: $vm_b's history is a success"
[ "$(history skip "$vm_b" start_time)" = "$(history skip "$vm_b" end_time)" ] ||
  fail "skip: $vm_b's history does not start and end at once"
[ "$(sets_of "$vm_b" | wc -l)" -eq "$sets_b" ] || fail "skip: $vm_b got a set"

# A group without machines: the run fails before it schedules anything.
rc=$(run_job empty full 120 '{}' grp-e2e-empty)
[ "$rc" -eq 1 ] || fail "empty: exit $rc, expected 1"
grep -q 'There are no servers that need to be backed up.' "$root/run-empty.err" ||
  fail "empty: no line saying so"
! grep -q 'Schedule servers.' "$root/run-empty.err" || fail "empty: the run scheduled"

# Stopped part-way: both machines' disk exports answer slowly, the job is asked to stop while
# the servants wait for them; the servants clean up and the job ends canceled.
for vm in "$vm_a" "$vm_b"; do
  echo "{\"method\": \"GET\", \"path\": \"/ovrin/20180725/servers/$vm/disk-exports\", \"count\": 50, \"delay_ms\": 20000}" |
    sim_env_xvn_fault || fail "the delay was not planned"
done
rc=$(run_job cancel full 5)
[ "$rc" -eq 1 ] || fail "cancel: exit $rc, expected 1"
[ "$(state_of cancel)" = canceled ] || fail "cancel: state $(state_of cancel): $(tail -n 20 "$root/run-cancel.err")"
grep -q 'stop requested' "$root/run-cancel.err" || fail "cancel: the job was not stopped part-way"
grep -q 'Backup result (succeeded/total): 0/2.' "$root/run-cancel.err" || fail "cancel: no result line 0/2"
[ "$(jq '.result["velmora-xvn"] | length' "$root/run-cancel.out")" -eq 2 ] ||
  fail "cancel: the histories were not stored"
state_file=$(grep -l '"leases"' "$root"/xvn-state/*.json 2>/dev/null | head -n 1)
if [ -z "$state_file" ]; then
  fail "cancel: no platform state file"
else
  [ "$(jq '[.snapshots[] | select(.name | startswith("Pellar3"))] | length' "$state_file")" -eq 0 ] ||
    fail "cancel: a snapshot was left: $(jq -c .snapshots "$state_file")"
  [ "$(jq '.leases | length' "$state_file")" -eq 0 ] || fail "cancel: a lease was left"
fi
# The disk kit configuration of the runs is gone with them (the folder stays).
job_id=$(jq -r .id "$root/run-full.json")
[ ! -e "$PELLAR_ROOT/var/opt/tovrane/pellar3/agent/velmoraxvn/$job_id" ] ||
  fail "the disk kit configuration of the runs was left"
[ -d "$PELLAR_ROOT/var/opt/tovrane/pellar3/agent/velmoraxvn" ] ||
  fail "the disk kit configuration was never written where the servants look"

exit $((failures > 0))
