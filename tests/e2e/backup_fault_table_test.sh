#!/usr/bin/env bash
# What a backup leaves when one of its steps fails: each row fails one step of one machine's
# incremental backup through the simulators' and the disk kit's fault switches (or kills its
# servant), then checks pellar-job's exit status and state, the machine's history, and what
# is left: no "Pellar3" snapshot, no lease, no pool file the catalog does not name, no
# staging file. Then the machine's next backup succeeds and chains onto its last committed
# set. At the end every row's machine is restored from the set its next backup committed, to
# a new machine, disk by disk equal to the source. Each row has
# a machine and group of its own; all run on 127.0.0.1.
#   backup_fault_table_test.sh SOURCE_DIR BUILD_DIR
set -u
source_dir=$1
. "$source_dir/scripts/lib/e2e-frame.sh"
. "$source_dir/scripts/lib/restore-env.sh"
job_pid=
slow_pid=
e2e_frame_on_exit() {
  [ -n "$job_pid" ] && kill "$job_pid" 2>/dev/null
  [ -n "$slow_pid" ] && kill "$slow_pid" 2>/dev/null
  return 0
}
e2e_frame_begin pellar-fault-table "$2"

e2e_frame_start_sims

rows=(snapshot_create snapshot_task changes_500 changes_slow read_half pool_write commit_fails commit_lost lease_renewal
  restart cancel killed)
vm_of() { echo "vm-ft-$1"; }
for row in "${rows[@]}"; do
  sim_env_add_machine "$(vm_of "$row")" "ft-$row" "grp-ft-$row" || fail "$row: machine not added"
done

# Writes the job definition `name` backing up the groups of `rows` (the rest of the arguments).
write_job() {
  local name=$1 subtype=$2
  shift 2
  sim_env_backup_job "$root/run-$name.json" "$subtype" "grp-ft-$1" '{"parallel_vms": 6, "parallel_vms_per_host": 6}'
  local entries
  entries=$(printf '%s\n' "$@" | jq -R '{type: "Group", id: "grp-ft-\(.)", name: "grp-ft-\(.)"}' | jq -s .)
  # A catalog commit is tried again 1 s apart (not 30 s), so the commit rows stay short.
  jq --argjson e "$entries" '.source.entries = $e | .retry.max_seconds = 1' "$root/run-$name.json" >"$root/run-$name.tmp" &&
    mv "$root/run-$name.tmp" "$root/run-$name.json"
}
# Runs the job `name` (stopped after `timeout` seconds); prints pellar-job's exit status.
run_job() {
  local name=$1 timeout=${2:-120}
  timeout 300 "$pellar_job" run "$root/run-$name.json" --timeout "$timeout" --quiet \
    >"$root/run-$name.out" 2>"$root/run-$name.err"
  echo $?
}
history() {
  jq -r --arg vm "$2" --arg key "$3" '.result["velmora-xvn"][] | select(.uuid == $vm) | .[$key]' \
    "$root/run-$1.out"
}
state_of() { jq -r '.activity.state_name' "$root/run-$1.out"; }
sets_of() { sim_env_catalog_sets | jq -c --arg vm "$1" '.sets[] | select(.vm_id == $vm)'; }

# The machine's pool files, relative to the source's pool folder, and those its sets name.
pool_files() {
  (cd "$root/pool/$SIM_ENV_LOGIN_UUID" 2>/dev/null && find . -path "*/$1/*" -type f | sed 's|^\.||' | sort)
}
named_files() { sets_of "$1" | jq -r '.pieces[]?.path' | sort; }
snapshots_of() {
  jq -r --arg vm "$1" '[.snapshots[] | select(.server_id == $vm and (.name | startswith("Pellar3")))] | length' \
    "$(sim_env_xvn_state_file)"
}
leases_of() { jq -r --arg vm "$1" '[.leases[] | select(.server_id == $vm)] | length' "$(sim_env_xvn_state_file)"; }
staging_files() { find "$PELLAR_ROOT/var/cache" -type f 2>/dev/null; }

# The failed run `name` of `row`: its exit status, state and history, and nothing left.
check_failed() {
  local row=$1 name=$2 rc=$3 state=${4:-error} sets=${5:-1} vm
  vm=$(vm_of "$row")
  [ "$rc" -eq 1 ] || fail "$row: exit $rc, expected 1"
  [ "$(state_of "$name")" = "$state" ] || fail "$row: state $(state_of "$name"), expected $state"
  [ "$(history "$name" "$vm" succeed)" = false ] || fail "$row: the history is a success"
  [ -n "$(history "$name" "$vm" end_time)" ] || fail "$row: the history has no end time"
  [ "$(jq '.activity.size + .activity.set_size + .activity.set_storage_size' "$root/run-$name.out")" = 0 ] ||
    fail "$row: the job's sums count the failed machine"
  [ "$(sets_of "$vm" | wc -l)" -eq "$sets" ] || fail "$row: $(sets_of "$vm" | wc -l) sets, expected $sets"
  [ "$(snapshots_of "$vm")" -eq 0 ] || fail "$row: a snapshot was left"
  [ "$(leases_of "$vm")" -eq 0 ] || fail "$row: a lease was left"
  [ "$(pool_files "$vm")" = "$(named_files "$vm")" ] ||
    fail "$row: pool files the catalog does not name: $(comm -23 <(pool_files "$vm") <(named_files "$vm"))"
  [ -z "$(staging_files)" ] || fail "$row: staging files were left: $(staging_files)"
}

# The rows whose machine's next backup is checked, and the set each chains onto; the next
# backups of all of them run in one job at the end (their machines and groups are apart).
next_rows=()
declare -A last_of
check_next() {
  next_rows+=("$1")
  last_of[$1]=$(sets_of "$(vm_of "$1")" | tail -n 1 | jq -r .uuid)
}

# The next backup of every row of `next_rows` succeeds, chains onto the row's last committed
# set and holds the 64 KiB the guest wrote before the failed run.
check_next_backups() {
  local row vm set rc
  write_job next incremental "${next_rows[@]}"
  rc=$(run_job next 200)
  [ "$rc" -eq 0 ] || fail "next: exit $rc: $(tail -n 5 "$root/run-next.err")"
  for row in "${next_rows[@]}"; do
    vm=$(vm_of "$row")
    set=$(sets_of "$vm" | tail -n 1)
    [ "$(jq -r .type <<<"$set")" = incremental ] || fail "$row: the next set is $(jq -r .type <<<"$set")"
    [ "$(jq -r .parent_id <<<"$set")" = "${last_of[$row]}" ] ||
      fail "$row: the next set's parent is not the last set"
    [ "$(history next "$vm" set_size)" = 65536 ] ||
      fail "$row: the next set holds $(history next "$vm" set_size) bytes, not the 64 KiB written"
  done
}

# Every row's machine gets its full set first, in one job.
write_job base full "${rows[@]}"
rc=$(run_job base 200)
[ "$rc" -eq 0 ] || fail "base: exit $rc: $(tail -n 20 "$root/run-base.err")"
for row in "${rows[@]}"; do
  sim_env_write_disk "$(vm_of "$row")" "$(vm_of "$row")-disk0" 4194304 65536 y ||
    fail "$row: the guest write failed"
done

# The change query's answer comes later than the platform client waits for it (120 s, fixed
# in the client; the job definition has no time-out to set). The row runs beside the rows
# below, whose faults and switches name other machines or other processes, and ends before
# the lease renewal's row; the rows below start once its query is waiting.
vm=$(vm_of changes_slow)
changes_asked() {
  curl -sf --max-time 10 "http://127.0.0.1:$SIM_ENV_XVN_PORT/_sim/counters" |
    jq '[to_entries[] | select(.key | test("cbt/changed-areas")) | .value] | add // 0'
}
asked=$(changes_asked)
echo "{\"method\": \"GET\", \"path\": \"/ovrin/20180725/servers/$vm/cbt/changed-areas\", \"count\": 1, \"delay_ms\": 130000}" |
  sim_env_xvn_fault || fail "changes_slow: fault not planned"
write_job changes_slow incremental changes_slow
run_job changes_slow 250 >"$root/changes_slow.rc" &
slow_pid=$!
for _ in $(seq 600); do
  [ "$(changes_asked)" -gt "$asked" ] && break
  sleep 0.1
done
[ "$(changes_asked)" -gt "$asked" ] || fail "changes_slow: the change query was never asked"

# Runs row `row`'s failing incremental; the environment of the call carries kit switches.
fail_row() {
  local row=$1
  write_job "$row" incremental "$row"
  run_job "$row" "${2:-120}"
}

vm=$(vm_of snapshot_create)
echo "{\"method\": \"POST\", \"path\": \"/ovrin/20190725/servers/$vm/snapshots\", \"count\": 1, \"status\": 500}" |
  sim_env_xvn_fault || fail "snapshot_create: fault not planned"
check_failed snapshot_create snapshot_create "$(fail_row snapshot_create)"
check_next snapshot_create

echo '{"operation": "create_snapshot", "count": 1, "outcome": "failure"}' | sim_env_xvn_task_plan ||
  fail "snapshot_task: plan not made"
check_failed snapshot_task snapshot_task "$(fail_row snapshot_task)"
check_next snapshot_task

vm=$(vm_of changes_500)
echo "{\"method\": \"GET\", \"path\": \"/ovrin/20180725/servers/$vm/cbt/changed-areas\", \"count\": 1, \"status\": 500}" |
  sim_env_xvn_fault || fail "changes_500: fault not planned"
check_failed changes_500 changes_500 "$(fail_row changes_500)"
check_next changes_500

# The first disk read of the run fails.
check_failed read_half read_half "$(QVDISKLIB_SIM_FAULT=read:1:7 fail_row read_half)"
check_next read_half

# The pool turns read-only part-way: the second write of each pool connection fails (EROFS).
check_failed pool_write pool_write "$(PELLAR_POOL_SIM_WRITE_FAULT=2 fail_row pool_write)"
grep -q 'Read-only file system' "$root/run-pool_write.err" || fail "pool_write: no pool write failed"
check_next pool_write

# Every try of the commit fails (the first and the three tries again).
echo '{"method": "POST", "path": "/q7/r/catalog/velmoraxvn/sets", "count": 4, "status": 500}' |
  sim_env_backupd_fault || fail "commit_fails: fault not planned"
check_failed commit_fails commit_fails "$(fail_row commit_fails)"
check_next commit_fails

# The commit arrives but its answer is lost: the commit is sent again, the catalog answers
# that it holds this very set, and the run succeeds with that one set.
echo '{"method": "POST", "path": "/q7/r/catalog/velmoraxvn/sets", "count": 1, "status": 502, "after_handling": true}' |
  sim_env_backupd_fault || fail "commit_lost: fault not planned"
vm=$(vm_of commit_lost)
rc=$(fail_row commit_lost)
[ "$rc" -eq 0 ] || fail "commit_lost: exit $rc: $(tail -n 5 "$root/run-commit_lost.err")"
[ "$(history commit_lost "$vm" succeed)" = true ] || fail "commit_lost: the history is not a success"
[ "$(sets_of "$vm" | wc -l)" -eq 2 ] || fail "commit_lost: $(sets_of "$vm" | wc -l) sets, expected 2"
[ "$(pool_files "$vm")" = "$(named_files "$vm")" ] || fail "commit_lost: pool files the catalog does not name"
[ "$(snapshots_of "$vm")" -eq 0 ] && [ "$(leases_of "$vm")" -eq 0 ] || fail "commit_lost: a snapshot or lease was left"
sim_env_write_disk "$vm" "$vm-disk0" 8388608 65536 z || fail "commit_lost: the guest write failed"
check_next commit_lost

# The slow change query's run has ended (at most run_job's 300 s after it started), before
# the rows that fault lease renewals or restart the platform.
wait "$slow_pid"
slow_pid=
check_failed changes_slow changes_slow "$(cat "$root/changes_slow.rc")"
grep -q 'changed-areas' "$root/run-changes_slow.err" || fail "changes_slow: no failed change query in the log"
check_next changes_slow

# A failed renewal does not end the run: the lease outlives it.
echo '{"method": "PUT", "path": "/ovrin/20180725/backup-resources/{id}", "count": 1, "status": 500}' |
  sim_env_xvn_fault || fail "lease_renewal: fault not planned"
vm=$(vm_of lease_renewal)
write_job lease_renewal incremental lease_renewal
rc=$(QVDISKLIB_SIM_READ_DELAY_MS=1500 run_job lease_renewal)
[ "$rc" -eq 0 ] || fail "lease_renewal: exit $rc: $(tail -n 5 "$root/run-lease_renewal.err")"
[ "$(sets_of "$vm" | wc -l)" -eq 2 ] || fail "lease_renewal: no set committed"
[ "$(leases_of "$vm")" -eq 0 ] || fail "lease_renewal: a lease was left"
grep -q 'PUT /ovrin/20180725/backup-resources' <(curl -sf --max-time 10 "http://127.0.0.1:$SIM_ENV_XVN_PORT/_sim/counters") ||
  fail "lease_renewal: no renewal was tried"

# The platform restarts between two backups: its state is kept and the chain goes on.
sim_env_restart_xvn || fail "restart: xvn-sim did not start again"
check_next restart

# Stopped during the disk copy: the run ends canceled and cleans up.
check_failed cancel cancel "$(QVDISKLIB_SIM_READ_DELAY_MS=20000 fail_row cancel 15)" canceled
grep -q 'stop requested' "$root/run-cancel.err" || fail "cancel: the job was not stopped part-way"
check_next cancel

# A servant killed mid-disk cleans nothing: its snapshot and lease stay, and its image files
# stay unnamed by the catalog; once the lease ran out the next backup removes the snapshot.
vm=$(vm_of killed)
write_job killed incremental killed
QVDISKLIB_SIM_READ_DELAY_MS=3000 timeout 300 "$pellar_job" run "$root/run-killed.json" --timeout 120 \
  --quiet >"$root/run-killed.out" 2>"$root/run-killed.err" &
job_pid=$!
servant=
for _ in $(seq 600); do
  # A disk's image file (the TPM file is written before the lease is ready).
  if pool_files "$vm" | grep -vxF -f <(named_files "$vm") | grep -q -- "/$vm-disk"; then
    # The servant is pellar-job's child, pellar-job the child of `timeout`.
    servant=$(pgrep -P "$(pgrep -P "$job_pid" pellar-job | head -n 1)" starter | head -n 1)
    [ -n "$servant" ] && break
  fi
  sleep 0.1
done
if [ -z "$servant" ]; then
  fail "killed: the servant never wrote an image file"
else
  kill -KILL "$servant"
fi
wait "$job_pid"
rc=$?
job_pid=
[ "$rc" -eq 1 ] || fail "killed: exit $rc, expected 1"
[ "$(history killed "$vm" succeed)" = false ] || fail "killed: the history is a success"
[ "$(sets_of "$vm" | wc -l)" -eq 1 ] || fail "killed: a set was committed"
[ "$(snapshots_of "$vm")" -eq 1 ] || fail "killed: the servant's snapshot is not there"
[ "$(leases_of "$vm")" -eq 1 ] || fail "killed: the servant's lease is not there"
orphans=$(comm -23 <(pool_files "$vm") <(named_files "$vm"))
[ -n "$orphans" ] || fail "killed: no image file of the killed servant"
sim_env_restart_xvn aged || fail "killed: xvn-sim did not start again"
for _ in $(seq 50); do
  [ "$(leases_of "$vm")" -eq 0 ] && break
  sleep 0.1
done
[ "$(leases_of "$vm")" -eq 0 ] || fail "killed: the lease did not expire"
check_next killed
check_next_backups
[ "$(snapshots_of "$vm")" -eq 0 ] || fail "killed: the next backup left the servant's snapshot"
grep -q 'residual snapshots' "$root/run-next.err" || fail "killed: no residual snapshot was removed"
[ "$(comm -23 <(pool_files "$vm") <(named_files "$vm"))" = "$orphans" ] ||
  fail "killed: other unnamed files than the killed servant's"

# The chain of every row, as its next backup committed it, restored to a new machine in one
# job: each disk equals the source machine's disk (which the guest has not written since).
# Both disks of a machine are compared at once.
chain_rows=("${next_rows[@]}")
entries=()
for row in "${chain_rows[@]}"; do
  vm=$(vm_of "$row")
  entries+=("$(restore_env_entry "$vm" "ft-$row" "$(restore_env_last_set "$vm")" "ft-$row-chain")")
done
restore_env_job "$root/run-chains.json" vm false timestamp "${entries[@]}"
restore_env_set_option "$root/run-chains.json" parallel_vms "${#chain_rows[@]}"
restore_env_set_option "$root/run-chains.json" parallel_vms_per_host "${#chain_rows[@]}"
rc=$(run_job chains 200)
[ "$rc" -eq 0 ] || fail "chains: exit $rc: $(tail -n 20 "$root/run-chains.err")"
for row in "${chain_rows[@]}"; do
  vm=$(vm_of "$row")
  restored=$(jq -r --arg name "ft-$row-chain" '.result["velmora-xvn"][] | select(.name == $name) | .uuid' \
    "$root/run-chains.out")
  if [ -z "$restored" ]; then
    fail "$row: its chain was not restored"
    continue
  fi
  pids=()
  for disk in "$vm-disk0" "$vm-disk1"; do
    restore_env_disk_equals_kept "$restored" "$disk" "$SIM_ENV_ROOT/xvn-state/disks/$vm/$disk.img" &
    pids+=($!)
  done
  for i in 0 1; do
    wait "${pids[$i]}" || fail "$row: disk $vm-disk$i restored from the chain differs from the source"
  done
done

exit $((failures > 0))
