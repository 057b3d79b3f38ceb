#!/usr/bin/env bash
# Load: eight machines of four small disks (32 MiB, half written) each backed up at once in one job through
# pellar-job and its child servants, with "parallel_vms" 4 and "parallel_disks_per_vm" 2,
# against xvn-sim and backupd-sim on 127.0.0.1. The limits hold (at most four servants, four
# leases and four snapshots at once as the servants and xvn-sim's high water show, the NBD
# connections of at most two disks a servant and eight in all as their sockets show (the kit
# opens up to four connections a disk to an export that allows multi-conn), at most eight disks open
# in the disk kit at once as its call log shows),
# every machine's set is committed, every servant's peak resident size stays within a bound,
# and nothing is left: no "Pellar3" snapshot, no lease, no servant or nbdkit process.
# KEEP_ROOT=1 keeps the run's folder.
#   load_test.sh SOURCE_DIR BUILD_DIR
set -u
source_dir=$1
. "$source_dir/scripts/lib/e2e-frame.sh"

machines=8
disks=4
parallel_vms=4
parallel_disks=2
# NBD connections the disk kit opens to one export at most (nbdkit's exports allow multi-conn).
nbd_per_disk=4
disk_mb=32
written=$((16 * 1024 * 1024))
# A servant's peak: about 17 MiB of its own, the kit's read-ahead of at most 16 MiB for each of
# the two disks it reads at once, and its transfer and compression buffers; 44 to 68 MiB seen.
# One that kept what it read (64 MiB a machine) would pass this bound.
max_servant_hwm_kb=$((96 * 1024))

e2e_frame_begin pellar-load-e2e "$2"
e2e_frame_start_sims
group=grp-load
for i in $(seq "$machines"); do
  sim_env_add_plain_machine "vm-load-$i" "load-$i" "$group" "$disks" "$disk_mb" "$written" ||
    fail "machine vm-load-$i not added"
done

sim_env_backup_job "$root/run.json" full "$group" \
  "{\"parallel_vms\": $parallel_vms, \"parallel_vms_per_host\": $parallel_vms,
    \"parallel_disks_per_vm\": $parallel_disks}"
export QVDISKLIB_SIM_CALL_LOG=$root/kit-calls.log
# pellar-job itself is the servants' parent (no `timeout` in between); the sampling is
# bounded, and a job still running after it is killed.
"$pellar_job" run "$root/run.json" --timeout 180 --quiet >"$root/run.out" 2>"$root/run.err" &
job=$!
sim_env_sample_children "$job" 200 "$root/servants.txt"
kill "$job" 2>/dev/null && fail "the job outlived its time"
wait "$job"
rc=$?
unset QVDISKLIB_SIM_CALL_LOG

[ "$rc" -eq 0 ] || fail "exit $rc: $(tail -n 20 "$root/run.err")"
grep -q "Backup result (succeeded/total): $machines/$machines." "$root/run.err" ||
  fail "no result line $machines/$machines"
committed=$(sim_env_catalog_sets | jq '[.sets[].vm_id] | unique | length')
[ "$committed" -eq "$machines" ] || fail "$committed machines have a set, not $machines"
[ "$(sim_env_catalog_sets | jq '.sets | length')" -eq "$machines" ] || fail "not one set a machine"

# The servants: how many ran at once, how many there were, and each one's peak.
touch "$root/servants.txt"
at_once=$(awk '{n[$1]++} END {m = 0; for (t in n) if (n[t] > m) m = n[t]; print m}' "$root/servants.txt")
[ "$at_once" -le "$parallel_vms" ] || fail "$at_once servants ran at once"
[ "$at_once" -ge 2 ] || fail "the machines were not backed up side by side ($at_once at once)"
[ "$(awk '{print $2}' "$root/servants.txt" | sort -u | wc -l)" -ge "$machines" ] ||
  fail "fewer servants seen than machines"
awk -v max="$max_servant_hwm_kb" '{ if ($3 > peak[$2]) peak[$2] = $3 }
  END { for (p in peak) if (peak[p] > max) print "servant " p " peaked at " peak[p] " kB" }' \
  "$root/servants.txt" >"$root/over.txt"
[ ! -s "$root/over.txt" ] || fail "a servant's memory grew past $max_servant_hwm_kb kB: $(cat "$root/over.txt")"

# NBD connections at once: of each servant, and of all of them together.
nbd_each=$(awk '{ if ($4 > m) m = $4 } END { print m + 0 }' "$root/servants.txt")
nbd_all=$(awk '{ n[$1] += $4 } END { m = 0; for (t in n) if (n[t] > m) m = n[t]; print m }' \
  "$root/servants.txt")
[ "$nbd_each" -le $((parallel_disks * nbd_per_disk)) ] ||
  fail "a servant held $nbd_each NBD connections at once"
[ "$nbd_all" -le $((parallel_vms * parallel_disks * nbd_per_disk)) ] ||
  fail "$nbd_all NBD connections at once"
[ "$nbd_each" -ge 1 ] || fail "no NBD connection was seen"

# The platform's high water, and the kit's open disks at once (its call log is in order).
high=$(sim_env_xvn_high_water) || fail "no high water from xvn-sim"
[ "$(jq .leases <<<"$high")" -le "$parallel_vms" ] || fail "too many leases at once: $high"
[ "$(jq .snapshots <<<"$high")" -le "$parallel_vms" ] || fail "too many snapshots at once: $high"
[ "$(jq .leases <<<"$high")" -ge 1 ] || fail "no lease was ever taken: $high"
open_at_once=$(awk '/^qvdisklib_open\(/ {n++; if (n > m) m = n} /^qvdisklib_close\(/ {n--}
  END {print m + 0}' "$root/kit-calls.log" 2>/dev/null)
[ "${open_at_once:-0}" -le $((parallel_vms * parallel_disks)) ] ||
  fail "$open_at_once disks were open at once"
[ "${open_at_once:-0}" -ge 1 ] || fail "the kit's call log shows no disk opened"
[ "$(grep -c '^qvdisklib_open(' "$root/kit-calls.log")" -ge $((machines * disks)) ] ||
  fail "not every disk was opened"

# Nothing left.
left=$(sim_env_platform_leftovers) || fail "left on the platform: $left"
for pid in $(awk '{print $2}' "$root/servants.txt" | sort -u); do
  ! kill -0 "$pid" 2>/dev/null || fail "servant $pid outlived the job"
done
left=$(pgrep -f "$root/xvn-state/exports" || true)
[ -z "$left" ] || fail "nbdkit processes were left: $left"

exit $((failures > 0))
