#!/usr/bin/env bash
# The project's benchmark: one table from one run, also written as JSON to
# bench/results/<UTC time>.json.
#   bench/run.sh [BUILD_DIR]   (default build/; the programs are built there first)
#
# It starts its own simulators on 127.0.0.1 (xvn-sim with its nbdkit exports, backupd-sim)
# with their state and the storage pool under /dev/shm when it exists (so the figures are the
# programs', not a disk's), else under the temporary folder, and stops them at the end. Every
# figure is printed with its ratio to the figure named in its "of" column. Rows whose peak
# memory is shown run as processes of their own.
#
# Rows: the image writer and reader round trip; the backup servant against the kit's raw
# read and nbdcopy of the same export; the restore servant against the kit's raw write and
# nbdcopy into the same export; the servants' peak memory for a small and a large sparse
# disk; the image writer's compression threads; the raw read and nbdcopy with every NBD read
# answered 1 ms late; the platform client's requests per second over HTTP and HTTPS; backup
# jobs through pellar-job, a full against the kit's raw read and nbdcopy, an incremental with
# 1 % of the blocks changed against the full's time. Needs nbdcopy, jq, curl and openssl.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
bin="$build/bench"
cmake --build "$build" --parallel 6 --target bench_image_pool bench_disk_setup \
  bench_servant_backup bench_servant_restore bench_kit_raw_io bench_rest_latency xvn-sim \
  backupd-sim starter velmoraxvn qv_disk_lib pellar-job >/dev/null
command -v nbdcopy >/dev/null || { echo "bench: nbdcopy is missing (scripts/install-deps.sh)" >&2; exit 1; }

base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base="${TMPDIR:-/tmp}"
work="$(mktemp -d "$base/pellar-bench-XXXXXX")"
sim_pids=()
cleanup() {
  for pid in "${sim_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${sim_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The disks seed with the simulator's default page of changed areas (64 MiB): the fixture's
# 1 MiB pages would turn a 1 GiB disk's areas into a thousand requests.
seed="$work/seed.json"
sed 's/"changed_area_page_bytes": *[0-9]*/"changed_area_page_bytes": 67108864/' \
  tests/fixtures/xvn-sim/seed-disks.json >"$seed"
agent_key="bench-agent-access-key-7f3a"

# start_sim NAME PROGRAM ARGS...: the simulator on 127.0.0.1, its port in $port (10 s bound).
start_sim() {
  local name=$1
  shift
  mkdir -p "$work/$name"
  "$@" --listen 127.0.0.1:0 --port-file "$work/$name/port" --state "$work/$name/state" \
    >"$work/$name/log" 2>&1 &
  local pid=$!
  sim_pids+=("$pid")
  for _ in $(seq 200); do
    if [ -s "$work/$name/port" ]; then
      port="$(cat "$work/$name/port")"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "bench: $name did not start; its log:" >&2
  cat "$work/$name/log" >&2
  exit 1
}

export PELLAR_ROOT="$work/root"
mkdir -p "$PELLAR_ROOT" "$work/pool"
printf '%s\n' "$agent_key" >"$work/agent-key"
start_sim xvn "$build/sim/xvn/xvn-sim" --seed "$seed"
export BENCH_XVN_PORT="$port" BENCH_XVN_STATE="$work/xvn/state"
start_sim backupd "$build/sim/backupd/backupd-sim" --access-key-file "$work/agent-key"
export BENCH_BACKUPD_PORT="$port" BENCH_POOL_DIR="$work/pool" BENCH_AGENT_KEY="$agent_key"

# The table: one entry per figure, kept in order.
keys=()
declare -A label value unit of
declare -A goal
# record KEY LABEL VALUE UNIT OF_KEY [GOAL]: a figure, the figure its ratio is taken to, and
# the bound that ratio should keep (">=0.9", "<=1.1").
record() {
  keys+=("$1")
  label[$1]="$2"
  value[$1]="$3"
  unit[$1]="$4"
  of[$1]="$5"
  goal[$1]="${6:-}"
}
# met KEY: "met", "MISSED" or "" for a figure without a goal.
met() {
  local g="${goal[$1]}" r
  [ -n "$g" ] || return 0
  r="$(ratio "$1")"
  awk -v r="$r" -v op="${g:0:2}" -v b="${g:2}" 'BEGIN {
    if (r == "-") { print "MISSED"; exit }
    ok = (op == ">=") ? (r + 0 >= b + 0) : (r + 0 <= b + 0); print ok ? "met" : "MISSED" }'
}
ratio() {
  local v="${value[$1]}" r="${value[${of[$1]}]:-}"
  awk -v v="$v" -v r="$r" 'BEGIN {
    if (v ~ /^[0-9.]+$/ && r ~ /^[0-9.]+$/ && r > 0) printf "%.2f", v / r; else printf "-" }'
}
# A value as JSON: a number as it is, anything else null.
jv() { if [[ $1 =~ ^[0-9]+(\.[0-9]+)?$ ]]; then printf '%s' "$1"; else printf null; fi; }
# measure CMD...: the program's row in $out ("" when it failed, its errors shown).
measure() {
  if ! out="$("$@" 2>"$work/stderr")"; then
    echo "bench: failed: $*" >&2
    cat "$work/stderr" >&2
    out=""
  fi
}
# The pool's images are not read again once their row is done.
drop_images() { find "$work/pool" -type f -delete; }

# 0. The image writer and reader round trip on sparse disks a quarter full (files under the
# same folder as the pool): throughput with and without compression, and a peak memory that
# stays flat from the 256 MiB to the 4 GiB disk.
mkdir -p "$work/image"
for spec in "256 random zstd" "256 random none" "256 text zstd" "256 text none" \
  "4096 text zstd" "4096 random none"; do
  read -r size kind codec <<<"$spec"
  measure "$bin/bench_image_pool" "$work/image" $spec
  IFS=$'\t' read -r _ _ _ _ _ wr rd _ rss check <<<"${out:-- - - - - - - - - -}"
  [ "$check" = same ] || echo "bench: the image of $spec did not read back the same" >&2
  k="image_${size}_${kind}_$codec"
  record "${k}_write" "image write, $size MiB $kind, $codec" "$wr" MB/s "image_256_${kind}_none_write"
  record "${k}_read" "image read, $size MiB $kind, $codec" "$rd" MB/s "image_256_${kind}_none_read"
  record "${k}_rss" "image round trip peak RSS, $size MiB $kind, $codec" "$rss" MiB \
    "image_256_${kind}_${codec}_rss"
done

# 1. The backup servant against the kit's raw read and nbdcopy of the same 1 GiB export.
"$bin/bench_disk_setup" bench-backup 1024 1024
for t in nbd nbdssl; do
  measure "$bin/bench_kit_raw_io" read bench-backup 1024 "$t"
  IFS=$'\t' read -r _ _ kit _ copy <<<"${out:-- - - - -}"
  record "kit_read_$t" "kit raw read, $t, 64 KiB sync" "$kit" MB/s "kit_read_$t"
  record "nbdcopy_read_$t" "nbdcopy to /dev/null, $t" "$copy" MB/s "kit_read_$t"
  for c in none zstd; do
    measure "$bin/bench_servant_backup" bench-backup "$t" "$c"
    IFS=$'\t' read -r _ _ whole disk rss _ <<<"${out:-- - - - - -}"
    record "backup_${t}_$c" "backup servant disk copy, $t, $c" "$disk" MB/s "kit_read_$t"
    record "backup_run_${t}_$c" "backup servant whole run, $t, $c" "$whole" MB/s "kit_read_$t"
    record "backup_rss_${t}_$c" "backup servant peak RSS, $t, $c" "$rss" MiB backup_rss_nbd_none
    drop_images
  done
done

# 2. The restore servant against the kit's raw write and nbdcopy into the same export: a
# 4 GiB disk holding 1 GiB of random data in 16 MiB extents, backed up once without
# compression, then written back over each transport.
"$bin/bench_disk_setup" bench-restore 4096 1024 16
measure "$bin/bench_servant_backup" bench-restore nbd none
IFS=$'\t' read -r _ _ _ _ _ set <<<"${out:-- - - - - -}"
for t in nbd nbdssl; do
  measure "$bin/bench_kit_raw_io" write bench-restore 1024 "$t" 4096 16
  IFS=$'\t' read -r _ _ kit _ copy <<<"${out:-- - - - -}"
  record "kit_write_$t" "kit raw write, $t, 64 KiB sync" "$kit" MB/s "kit_write_$t"
  record "nbdcopy_write_$t" "nbdcopy into the export, $t" "$copy" MB/s "kit_write_$t"
  measure "$bin/bench_servant_restore" bench-restore "$set" "$t"
  IFS=$'\t' read -r _ _ whole disk rss <<<"${out:-- - - - -}"
  record "restore_$t" "restore servant disk copy, $t" "$disk" MB/s "kit_write_$t" ">=0.9"
  record "restore_run_$t" "restore servant whole run, $t" "$whole" MB/s "kit_write_$t" ">=0.9"
  record "restore_rss_$t" "restore servant peak RSS, $t" "$rss" MiB restore_rss_nbd
done
drop_images

# 3. The servant's peak memory does not grow with the disk: 256 MiB of data on a 1 GiB and
# on a 16 GiB sparse disk.
for size in 1024 16384; do
  "$bin/bench_disk_setup" "bench-sparse-$size" "$size" 256 16
  measure "$bin/bench_servant_backup" "bench-sparse-$size" nbd none
  IFS=$'\t' read -r _ _ _ _ rss _ <<<"${out:-- - - - - -}"
  record "sparse_rss_$size" "backup servant peak RSS, $((size / 1024)) GiB sparse" "$rss" MiB \
    sparse_rss_1024 "<=1.1"
  drop_images
done

# 4. The image writer's compression threads: 1 GiB of data (a quarter of a 4 GiB disk)
# through zstd, random and text (which zstd shrinks about three times).
for kind in random text; do
  for n in 1 2 4 8; do
    measure "$bin/bench_image_pool" "$work/image" 4096 "$kind" zstd "$n"
    IFS=$'\t' read -r _ _ _ _ _ mb _ <<<"${out:-- - - - - - -}"
    record "threads_${kind}_$n" "image writer, zstd, $kind, $n threads" "$mb" MB/s \
      "threads_${kind}_1"
  done
done

# 5. The raw read and nbdcopy with every NBD read answered 1 ms late (nbdkit's delay filter,
# set up by the seed of a second xvn-sim).
sed 's/^{/{\n  "export_read_delay_ms": 1,/' "$seed" >"$work/seed-delay.json"
start_sim xvn-delay "$build/sim/xvn/xvn-sim" --seed "$work/seed-delay.json"
delay_port="$port"
BENCH_XVN_PORT="$delay_port" BENCH_XVN_STATE="$work/xvn-delay/state" \
  "$bin/bench_disk_setup" bench-delay 1024 1024
for t in nbd nbdssl; do
  BENCH_XVN_PORT="$delay_port" BENCH_XVN_STATE="$work/xvn-delay/state" \
    measure "$bin/bench_kit_raw_io" read bench-delay 1024 "$t"
  IFS=$'\t' read -r _ _ kit _ copy <<<"${out:-- - - - -}"
  record "delay_kit_read_$t" "kit raw read, $t, reads 1 ms late" "$kit" MB/s "kit_read_$t"
  record "delay_nbdcopy_$t" "nbdcopy to /dev/null, $t, reads 1 ms late" "$copy" MB/s \
    "nbdcopy_read_$t"
done

# 6. The platform client's requests per second: one machine looked up, over HTTP and HTTPS
# (a certificate for 127.0.0.1 made here, trusted through the agent's "ca_file").
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 \
  -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
  -keyout "$work/https-key.pem" -out "$work/https-cert.pem" 2>/dev/null
start_sim xvn-https "$build/sim/xvn/xvn-sim" --seed "$seed" \
  --tls-cert "$work/https-cert.pem" --tls-key "$work/https-key.pem"
https_port="$port"
measure "$bin/bench_rest_latency" "$BENCH_XVN_PORT" http 2000 bench-backup
IFS=$'\t' read -r _ _ rps ms <<<"${out:-- - - -}"
record rest_http "platform client GETs, HTTP" "$rps" req/s rest_http
record rest_http_ms "platform client GET latency, HTTP" "$ms" ms rest_http_ms
https_vm="$(sed -n 's/.*"id": *"\(vm-[^"]*\)".*/\1/p' "$seed" | head -n 1)"
measure "$bin/bench_rest_latency" "$https_port" https 2000 "$https_vm" "$work/https-cert.pem"
IFS=$'\t' read -r _ _ rps ms <<<"${out:-- - - -}"
record rest_https "platform client GETs, HTTPS" "$rps" req/s rest_http
record rest_https_ms "platform client GET latency, HTTPS" "$ms" ms rest_http_ms

# 7. Backup jobs through pellar-job (the executor, the servant scheduler and a child servant
# per machine) in surroundings of their own (scripts/lib/sim-env.sh; the platform seed with
# 64 MiB pages of changed areas): a full backup of one machine with one 1 GiB disk of random
# data next to the kit's raw read and nbdcopy of the same export, then an incremental after
# the guest changed 1 % of the disk's 64 KiB blocks, scattered, next to the full's time.
. scripts/lib/sim-env.sh
mkdir -p "$work/job"
SIM_ENV_SEED="$work/job/seed.json"
sed 's/"changed_area_page_bytes": *[0-9]*/"changed_area_page_bytes": 67108864/' \
  tests/fixtures/xvn-sim/seed-platform.json >"$SIM_ENV_SEED"
saved_root="$PELLAR_ROOT"
if sim_env_start "$work/job" "$build" "$PWD"; then
  sim_pids+=("${SIM_ENV_PIDS[@]}")
  job_world=(BENCH_XVN_PORT="$SIM_ENV_XVN_PORT" BENCH_XVN_STATE="$work/job/xvn-state")
  env "${job_world[@]}" "$bin/bench_disk_setup" bench-job 1024 1024 16 grp-bench
  # run_job NAME SUBTYPE: pellar-job's seconds in $job_seconds and bytes read in $job_bytes.
  run_job() {
    sim_env_backup_job "$work/job/$1.json" "$2" grp-bench \
      '{"compression": "none", "parallel_disks_per_vm": 1}'
    local start end
    start=$(date +%s.%N)
    if timeout 600 "$build/host/bin/pellar-job" run "$work/job/$1.json" --quiet \
      >"$work/job/$1.out" 2>"$work/job/$1.err"; then
      end=$(date +%s.%N)
      job_seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
      job_bytes=$(jq '.activity.size' "$work/job/$1.out")
    else
      echo "bench: the $2 job failed:" >&2
      tail -n 20 "$work/job/$1.err" >&2
      job_seconds=-
      job_bytes=0
    fi
  }
  mbps() { awk -v b="$1" -v s="$2" 'BEGIN { if (s > 0) printf "%.0f", b / 1048576 / s; else printf "-" }'; }
  measure env "${job_world[@]}" "$bin/bench_kit_raw_io" read bench-job 1024 nbd
  IFS=$'\t' read -r _ _ kit _ copy <<<"${out:-- - - - -}"
  record job_kit_read "kit raw read, nbd, job's platform" "$kit" MB/s job_kit_read
  record job_nbdcopy "nbdcopy to /dev/null, nbd, job's platform" "$copy" MB/s job_kit_read
  run_job full full
  record job_full "backup job, full, 1 GiB random, nbd, none" "$(mbps "$job_bytes" "$job_seconds")" \
    MB/s job_kit_read
  record job_full_s "backup job, full, seconds" "$job_seconds" s job_full_s
  # 1 % of the 16384 blocks of 64 KiB, one in every hundred at a place that moves.
  for i in $(seq 0 163); do
    offset=$(((i * 100 + (i * 37) % 100) * 65536))
    head -c 65536 /dev/urandom |
      curl -sf --max-time 30 -o /dev/null -X PUT --data-binary @- \
        -H 'Content-Type: application/octet-stream' \
        "http://127.0.0.1:$SIM_ENV_XVN_PORT/_sim/servers/bench-job/disks/bench-job-disk0/data?offset=$offset"
  done
  run_job incr incremental
  record job_incr_s "backup job, incremental, 1 % changed, seconds" "$job_seconds" s job_full_s
fi
export PELLAR_ROOT="$saved_root"

# The table and its JSON form.
load="$(uptime | sed 's/.*load average: //')"
stamp="$(date -u +%Y%m%dT%H%M%SZ)"
mkdir -p bench/results
json="bench/results/$stamp.json"
printf 'bench %s, %s cores, load average %s\n' "$stamp" "$(nproc)" "$load"
printf '%-46s %10s %-6s %6s %-12s %s\n' figure value unit ratio goal of
{
  printf '{\n  "time": "%s",\n  "cores": %s,\n  "load_average": "%s",\n  "rows": [' \
    "$stamp" "$(nproc)" "$load"
  sep=""
  for k in "${keys[@]}"; do
    r="$(ratio "$k")"
    printf '%s\n    {"key": "%s", "figure": "%s", "value": %s, "unit": "%s", "ratio": %s, "of": "%s", "goal": "%s", "goal_met": "%s"}' \
      "$sep" "$k" "${label[$k]}" "$(jv "${value[$k]}")" "${unit[$k]}" "$(jv "$r")" "${of[$k]}" \
      "${goal[$k]}" "$(met "$k")"
    sep=","
  done
  printf '\n  ]\n}\n'
} >"$json"
for k in "${keys[@]}"; do
  g="${goal[$k]}"
  [ -z "$g" ] || g="$g $(met "$k")"
  printf '%-46s %10s %-6s %6s %-12s %s\n' "${label[$k]}" "${value[$k]}" "${unit[$k]}" \
    "$(ratio "$k")" "$g" "${label[${of[$k]}]}"
done
echo "written to $json"
