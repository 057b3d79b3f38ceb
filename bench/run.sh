#!/usr/bin/env bash
# The project's benchmark: one table from one run, also written as JSON to
# bench/results/<UTC time>.json.
#   bench/run.sh [--only GROUP[,GROUP...]]... [BUILD_DIR]
#       (BUILD_DIR default build/; the programs are built there first)
#
# --only runs the rows of the named groups alone (the table then holds only those): image
# (image writer and reader, its compression threads), servant (backup servant, 1 GiB),
# restore, rss (the servants' peak memory on sparse disks), delay (raw read and nbdcopy with
# reads 1 ms late), rest (platform client requests), job (backup jobs on a 1 GiB disk), job4g
# (backup jobs on a 4 GiB disk: fulls over both transports and codecs, an incremental with
# 1 % changed), jobdelay (a 4 GiB full with reads 1 ms late), scaling (the incremental's time
# for the same changed bytes on a 1 GiB and a 4 GiB disk, and 1 % against 4 % changed).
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
# 1 % of the blocks changed against the full's time; the same for a 4 GiB disk over "nbd" and
# "nbdssl", with "none" and "zstd", and with reads 1 ms late, each next to the kit's raw read
# and nbdcopy of its export under the same settings; the incremental's scaling with the
# changed bytes. Next to every nbdcopy to /dev/null stand two copies that also store the
# bytes, as a backup does: nbdcopy of the same export into a new file in the pool's folder,
# and the same bytes written from memory into a new file there (what the pool's storage
# takes at most). A job's disk copy is timed from its servant's worker-pool lines on
# pellar-job's stderr; the rest of its run is the platform's fixed steps (snapshot, lease and
# task polls). Needs nbdcopy, jq, curl and openssl.
set -euo pipefail
cd "$(dirname "$0")/.."
groups="image servant restore rss delay rest job job4g jobdelay scaling"
build=build
only=""
while [ $# -gt 0 ]; do
  case $1 in
  --only)
    [ $# -ge 2 ] || { echo "bench: --only needs a group ($groups)" >&2; exit 2; }
    only="$only,$2"
    shift 2
    ;;
  --only=*)
    only="$only,${1#--only=}"
    shift
    ;;
  -*)
    echo "usage: bench/run.sh [--only GROUP[,GROUP...]]... [BUILD_DIR]; groups: $groups" >&2
    exit 2
    ;;
  *)
    build=$1
    shift
    ;;
  esac
done
for g in ${only//,/ }; do
  [[ " $groups " == *" $g "* ]] || { echo "bench: unknown group $g ($groups)" >&2; exit 2; }
done
# want GROUP...: true when one of the groups is to run.
want() {
  local g
  [ -z "$only" ] && return 0
  for g in "$@"; do [[ "$only," == *",$g,"* ]] && return 0; done
  return 1
}
bin="$build/bench"
cmake --build "$build" --parallel 6 --target bench_image_pool bench_disk_setup bench_disk_change \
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
# The servant rows' simulators; the job rows start surroundings of their own.
if want servant restore rss delay rest; then
  start_sim xvn "$build/sim/xvn/xvn-sim" --seed "$seed"
  export BENCH_XVN_PORT="$port" BENCH_XVN_STATE="$work/xvn/state"
  start_sim backupd "$build/sim/backupd/backupd-sim" --access-key-file "$work/agent-key"
  export BENCH_BACKUPD_PORT="$port" BENCH_POOL_DIR="$work/pool" BENCH_AGENT_KEY="$agent_key"
fi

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
if want image; then
  mkdir -p "$work/image"
  for image_case in "256 random zstd" "256 random none" "256 text zstd" "256 text none" \
    "4096 text zstd" "4096 random none"; do
    read -r size kind codec <<<"$image_case"
    measure "$bin/bench_image_pool" "$work/image" $image_case
    IFS=$'\t' read -r _ _ _ _ _ wr rd _ rss check <<<"${out:-- - - - - - - - - -}"
    [ "$check" = same ] || echo "bench: the image of $image_case did not read back the same" >&2
    k="image_${size}_${kind}_$codec"
    record "${k}_write" "image write, $size MiB $kind, $codec" "$wr" MB/s "image_256_${kind}_none_write"
    record "${k}_read" "image read, $size MiB $kind, $codec" "$rd" MB/s "image_256_${kind}_none_read"
    record "${k}_rss" "image round trip peak RSS, $size MiB $kind, $codec" "$rss" MiB \
      "image_256_${kind}_${codec}_rss"
  done
fi

# 1. The backup servant against the kit's raw read and nbdcopy of the same 1 GiB export.
if want servant; then
  "$bin/bench_disk_setup" bench-backup 1024 1024
  for t in nbd nbdssl; do
    measure "$bin/bench_kit_raw_io" read bench-backup 1024 "$t"
    IFS=$'\t' read -r _ _ kit _ copy _ stored _ written <<<"${out:-- - - - - - - - -}"
    record "kit_read_$t" "kit raw read, $t, 64 KiB sync" "$kit" MB/s "kit_read_$t"
    record "nbdcopy_read_$t" "nbdcopy to /dev/null, $t" "$copy" MB/s "kit_read_$t"
    record "nbdcopy_stored_$t" "nbdcopy into a file in the pool's folder, $t" "$stored" MB/s \
      "kit_read_$t"
    record "file_write_$t" "write into a new file in the pool's folder, 512 KiB" "$written" MB/s \
      "kit_read_$t"
    for c in none zstd; do
      measure "$bin/bench_servant_backup" bench-backup "$t" "$c"
      IFS=$'\t' read -r _ _ whole disk rss _ <<<"${out:-- - - - - -}"
      record "backup_${t}_$c" "backup servant disk copy, $t, $c" "$disk" MB/s "kit_read_$t"
      record "backup_st_${t}_$c" "backup servant disk copy, $t, $c" "$disk" MB/s \
        "nbdcopy_stored_$t"
      record "backup_run_${t}_$c" "backup servant whole run, $t, $c" "$whole" MB/s "kit_read_$t"
      record "backup_rss_${t}_$c" "backup servant peak RSS, $t, $c" "$rss" MiB backup_rss_nbd_none
      drop_images
    done
  done
fi

# 2. The restore servant against the kit's raw write and nbdcopy into the same export: a
# 4 GiB disk holding 1 GiB of random data in 16 MiB extents, backed up once without
# compression, then written back over each transport.
if want restore; then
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
fi

# 3. The servant's peak memory does not grow with the disk: 256 MiB of data on a 1 GiB and
# on a 16 GiB sparse disk.
if want rss; then
  for size in 1024 16384; do
    "$bin/bench_disk_setup" "bench-sparse-$size" "$size" 256 16
    measure "$bin/bench_servant_backup" "bench-sparse-$size" nbd none
    IFS=$'\t' read -r _ _ _ _ rss _ <<<"${out:-- - - - - -}"
    record "sparse_rss_$size" "backup servant peak RSS, $((size / 1024)) GiB sparse" "$rss" MiB \
      sparse_rss_1024 "<=1.1"
    drop_images
  done
fi

# 4. The image writer's compression threads: 1 GiB of data (a quarter of a 4 GiB disk)
# through zstd, random and text (which zstd shrinks about three times).
if want image; then
  for kind in random text; do
    for n in 1 2 4 8; do
      measure "$bin/bench_image_pool" "$work/image" 4096 "$kind" zstd "$n"
      IFS=$'\t' read -r _ _ _ _ _ mb _ <<<"${out:-- - - - - - -}"
      record "threads_${kind}_$n" "image writer, zstd, $kind, $n threads" "$mb" MB/s \
        "threads_${kind}_1"
    done
  done
fi

# 5. The raw read and nbdcopy with every NBD read answered 1 ms late (nbdkit's delay filter,
# set up by the seed of a second xvn-sim).
if want delay; then
  sed 's/^{/{\n  "export_read_delay_ms": 1,/' "$seed" >"$work/seed-delay.json"
  start_sim xvn-delay "$build/sim/xvn/xvn-sim" --seed "$work/seed-delay.json"
  delay_port="$port"
  BENCH_XVN_PORT="$delay_port" BENCH_XVN_STATE="$work/xvn-delay/state" \
    "$bin/bench_disk_setup" bench-delay 1024 1024
  for t in nbd nbdssl; do
    BENCH_XVN_PORT="$delay_port" BENCH_XVN_STATE="$work/xvn-delay/state" \
      measure "$bin/bench_kit_raw_io" read bench-delay 1024 "$t"
    IFS=$'\t' read -r _ _ kit _ copy _ stored _ <<<"${out:-- - - - - - - - -}"
    record "delay_kit_read_$t" "kit raw read, $t, reads 1 ms late" "$kit" MB/s "kit_read_$t"
    record "delay_nbdcopy_$t" "nbdcopy to /dev/null, $t, reads 1 ms late" "$copy" MB/s \
      "nbdcopy_read_$t"
    record "delay_nbdcopy_stored_$t" "nbdcopy into a file in the pool's folder, $t, reads 1 ms late" \
      "$stored" MB/s "nbdcopy_stored_$t"
  done
fi

# 6. The platform client's requests per second: one machine looked up, over HTTP and HTTPS
# (a certificate for 127.0.0.1 made here, trusted through the agent's "ca_file").
if want rest; then
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 \
    -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
    -keyout "$work/https-key.pem" -out "$work/https-cert.pem" 2>/dev/null
  start_sim xvn-https "$build/sim/xvn/xvn-sim" --seed "$seed" \
    --tls-cert "$work/https-cert.pem" --tls-key "$work/https-key.pem"
  https_port="$port"
  want servant || "$bin/bench_disk_setup" bench-backup 16 16
  measure "$bin/bench_rest_latency" "$BENCH_XVN_PORT" http 2000 bench-backup
  IFS=$'\t' read -r _ _ rps ms <<<"${out:-- - - -}"
  record rest_http "platform client GETs, HTTP" "$rps" req/s rest_http
  record rest_http_ms "platform client GET latency, HTTP" "$ms" ms rest_http_ms
  https_vm="$(sed -n 's/.*"id": *"\(vm-[^"]*\)".*/\1/p' "$seed" | head -n 1)"
  measure "$bin/bench_rest_latency" "$https_port" https 2000 "$https_vm" "$work/https-cert.pem"
  IFS=$'\t' read -r _ _ rps ms <<<"${out:-- - - -}"
  record rest_https "platform client GETs, HTTPS" "$rps" req/s rest_http
  record rest_https_ms "platform client GET latency, HTTPS" "$ms" ms rest_http_ms
fi

# 7. Backup jobs through pellar-job (the executor, the servant scheduler and a child servant
# per machine) in surroundings of their own (scripts/lib/sim-env.sh; the platform seed with
# 64 MiB pages of changed areas), with the servant rows' simulators stopped and their disks
# gone, so that the 4 GiB disks, their snapshots and their images fit /dev/shm.
if want job job4g jobdelay scaling; then
  for pid in "${sim_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${sim_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  sim_pids=()
  rm -rf "$work/xvn" "$work/xvn-delay" "$work/xvn-https" "$work/image"
  drop_images
  . scripts/lib/sim-env.sh

  # job_world_start DIR [DELAY_MS]: the job's surroundings under DIR, every export read
  # answered DELAY_MS late when given; the bench programs' world in $job_world.
  job_world_start() {
    local dir=$1
    mkdir -p "$dir"
    SIM_ENV_SEED="$dir/seed.json"
    sed 's/"changed_area_page_bytes": *[0-9]*/"changed_area_page_bytes": 67108864/' \
      tests/fixtures/xvn-sim/seed-platform.json >"$SIM_ENV_SEED"
    [ -z "${2:-}" ] || sed -i "s/^{/{\n  \"export_read_delay_ms\": $2,/" "$SIM_ENV_SEED"
    SIM_ENV_PIDS=()
    sim_env_start "$dir" "$build" "$PWD" || return 1
    sim_pids+=("${SIM_ENV_PIDS[@]}")
    job_dir=$dir
    job_world=(BENCH_XVN_PORT="$SIM_ENV_XVN_PORT" BENCH_XVN_STATE="$dir/xvn-state"
      BENCH_BACKUPD_PORT="$SIM_ENV_BACKUPD_PORT" BENCH_POOL_DIR="$dir/pool"
      BENCH_AGENT_KEY="$(cat "$dir/backupd-access-key")")
  }
  # job_world_stop: ends the surroundings job_world_start made and deletes their files.
  job_world_stop() {
    sim_env_stop
    sim_pids=()
    rm -rf "$job_dir"
  }
  # Each line of stdin with the time it came (seconds since the epoch) in front.
  stamp_lines() {
    local line
    while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done
  }
  # run_job NAME SUBTYPE GROUP [TRANSPORT [COMPRESSION]]: pellar-job's seconds in
  # $job_seconds, its disk copy's seconds (its servant's first worker-pool task to the last
  # that succeeded) in $job_copy_seconds and the bytes it read in $job_bytes.
  run_job() {
    local name=$1 subtype=$2 group=$3 transport=${4:-nbd} codec=${5:-none}
    sim_env_backup_job "$job_dir/$name.json" "$subtype" "$group" \
      "{\"compression\": \"$codec\", \"parallel_disks_per_vm\": 1, \"transport_mode\": \"$transport\"}"
    local start end
    start=$EPOCHREALTIME
    if timeout 900 "$build/host/bin/pellar-job" run "$job_dir/$name.json" --quiet \
      2>&1 >"$job_dir/$name.out" | stamp_lines >"$job_dir/$name.err"; then
      end=$EPOCHREALTIME
      job_seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
      job_bytes=$(jq '.activity.size' "$job_dir/$name.out")
      job_copy_seconds=$(awk '
        / Processing task/ && !first { first = $1 }
        / Task succeeded/ { last = $1 }
        END { if (first && last) printf "%.2f", last - first; else printf "-" }' \
        "$job_dir/$name.err")
    else
      echo "bench: the $subtype job $name failed:" >&2
      tail -n 20 "$job_dir/$name.err" >&2
      job_seconds=-
      job_copy_seconds=-
      job_bytes=0
    fi
  }
  mbps() { awk -v b="$1" -v s="$2" 'BEGIN { if (s > 0) printf "%.0f", b / 1048576 / s; else printf "-" }'; }
  minus() { awk -v a="$1" -v b="$2" 'BEGIN { if (a ~ /^[0-9.]+$/ && b ~ /^[0-9.]+$/) printf "%.2f", a - b; else printf "-" }'; }
  # The job pool's images, dropped between fulls whose sets no later incremental needs.
  drop_job_images() { find "$job_dir/pool" -type f -delete; }
  # change VM SIZE_MIB COUNT SEED: COUNT scattered 64 KiB blocks of the disk written anew.
  change() { env "${job_world[@]}" "$bin/bench_disk_change" "$@"; }
  # job_raw_read KEY VM MIB TRANSPORT WHAT: the kit's raw read and nbdcopy of the export as
  # rows KEY_kit and KEY_nbdcopy.
  job_raw_read() {
    measure env "${job_world[@]}" "$bin/bench_kit_raw_io" read "$2" "$3" "$4"
    IFS=$'\t' read -r _ _ kit _ copy _ stored _ written <<<"${out:-- - - - - - - - -}"
    record "$1_kit" "kit raw read, $4, $5" "$kit" MB/s "$1_kit"
    record "$1_nbdcopy" "nbdcopy to /dev/null, $4, $5" "$copy" MB/s "$1_kit"
    record "$1_stored" "nbdcopy into a file in the pool's folder, $4, $5" "$stored" MB/s "$1_kit"
    record "$1_written" "write into a new file in the pool's folder, 512 KiB, $5" "$written" MB/s \
      "$1_kit"
  }
  # full_rows KEY WHAT RAW_KEY COPY_GOAL_KIT COPY_GOAL_NBDCOPY: the last job's rows, its disk
  # copy against the kit's raw read and nbdcopy of RAW_KEY, its whole run against nbdcopy.
  full_rows() {
    local copy_mbps
    copy_mbps=$(mbps "$job_bytes" "$job_copy_seconds")
    record "$1_copy" "job full disk copy, $2" "$copy_mbps" MB/s "$3_kit" "$4"
    record "$1_copy_nc" "job full disk copy, $2" "$copy_mbps" MB/s "$3_nbdcopy" "$5"
    record "$1_copy_st" "job full disk copy, $2" "$copy_mbps" MB/s "$3_stored"
    record "$1_run" "job full whole run, $2" "$(mbps "$job_bytes" "$job_seconds")" MB/s \
      "$3_nbdcopy"
    record "$1_s" "job full seconds, $2" "$job_seconds" s "$1_s"
    record "$1_copy_s" "job full disk copy seconds, $2" "$job_copy_seconds" s "$1_s"
    record "$1_fixed_s" "job full fixed steps (run - copy), $2" \
      "$(minus "$job_seconds" "$job_copy_seconds")" s "$1_s"
  }

  # 7a. A full of one 4 GiB disk of random data over "nbd", "none", with every export read
  # answered 1 ms late, next to the kit's raw read and nbdcopy under the same delay.
  if want jobdelay; then
    if job_world_start "$work/job-delay" 1; then
      env "${job_world[@]}" "$bin/bench_disk_setup" bench-jd 4096 4096 16 grp-jd
      job_raw_read jd bench-jd 4096 nbd "4 GiB, reads 1 ms late"
      run_job full full grp-jd nbd none
      full_rows jd "4 GiB, nbd, none, reads 1 ms late" jd "" ">=0.5"
      job_world_stop
    fi
  fi

  if want job job4g scaling && job_world_start "$work/job"; then
    declare -A has_disk has_full
    # ensure_disk VM SIZE_MIB GROUP: the machine in GROUP with one disk of random data.
    ensure_disk() {
      [ -z "${has_disk[$1]:-}" ] || return 0
      env "${job_world[@]}" "$bin/bench_disk_setup" "$1" "$2" "$2" 16 "$3"
      has_disk[$1]=1
    }
    # ensure_full VM SIZE_MIB GROUP: that machine with a full over "nbd", "none" behind it
    # (the one an incremental then follows).
    ensure_full() {
      [ -z "${has_full[$1]:-}" ] || return 0
      ensure_disk "$@"
      run_job "full-$1" full "$3" nbd none
      has_full[$1]=1
    }

    # 7b. A full of one 1 GiB disk next to the kit's raw read and nbdcopy of the same export,
    # then an incremental after the guest changed 1 % of the disk's 64 KiB blocks, scattered.
    if want job; then
      ensure_disk bench-job 1024 grp-bench
      job_raw_read job bench-job 1024 nbd "1 GiB, job's platform"
      ensure_full bench-job 1024 grp-bench
      record job_full "backup job, full, 1 GiB random, nbd, none" \
        "$(mbps "$job_bytes" "$job_seconds")" MB/s job_kit
      record job_full_copy "backup job, full, disk copy, 1 GiB, nbd, none" \
        "$(mbps "$job_bytes" "$job_copy_seconds")" MB/s job_kit
      record job_full_s "backup job, full, seconds" "$job_seconds" s job_full_s
      change bench-job 1024 163 1
      run_job incr-bench-job incremental grp-bench
      record job_incr_s "backup job, incremental, 1 % changed, seconds" "$job_seconds" s \
        job_full_s
    fi

    # 7c. Fulls of one 4 GiB disk of random data over both transports with both codecs, each
    # next to the kit's raw read and nbdcopy of the export over its transport; the last over
    # "nbd", "none", which an incremental with 1 % of the blocks changed then follows. The
    # incremental's bound: 5 % of that full's time plus its fixed steps.
    if want job4g; then
      ensure_disk bench-j4 4096 grp-j4
      for t in nbd nbdssl; do job_raw_read "j4_$t" bench-j4 4096 "$t" "4 GiB"; done
      for tc in "nbd zstd" "nbdssl zstd" "nbdssl none" "nbd none"; do
        read -r t c <<<"$tc"
        drop_job_images
        run_job "full-$t-$c" full grp-j4 "$t" "$c"
        case "$tc" in
        "nbd none") goals=(">=0.9" ">=0.5") ;;
        "nbdssl none") goals=("" ">=0.5") ;;
        *) goals=("" ">=0.35") ;;
        esac
        full_rows "j4_${t}_$c" "4 GiB, $t, $c" "j4_$t" "${goals[@]}"
      done
      has_full[bench-j4]=1
      full_seconds=$job_seconds
      fixed=$(minus "$job_seconds" "$job_copy_seconds")
      change bench-j4 4096 655 2
      run_job incr1-j4 incremental grp-j4
      record j4_incr_bound "job incremental bound, 5 % of full + fixed steps" \
        "$(awk -v f="$full_seconds" -v x="$fixed" 'BEGIN {
          if (f ~ /^[0-9.]+$/ && x ~ /^[0-9.]+$/) printf "%.2f", 0.05 * f + x; else printf "-" }')" \
        s j4_nbd_none_s
      record j4_incr1_s "job incremental seconds, 4 GiB, 1 % changed" "$job_seconds" s \
        j4_incr_bound "<=1"
      record j4_incr1_copy_s "job incremental disk copy seconds, 4 GiB, 1 %" \
        "$job_copy_seconds" s j4_nbd_none_copy_s
    fi

    # 7d. The incremental's cost follows the changed bytes, not the disk: 16 MiB changed in
    # scattered 64 KiB blocks on a 1 GiB and on a 4 GiB disk (ratio 4 GiB / 1 GiB, about
    # 1), and 1 % against 4 % of the 4 GiB disk's blocks changed (the copy about 4 times).
    if want scaling; then
      ensure_full bench-job 1024 grp-bench
      ensure_full bench-j4 4096 grp-j4
      for vm_size in "bench-job 1024 grp-bench 1g" "bench-j4 4096 grp-j4 4g"; do
        read -r vm size group tag <<<"$vm_size"
        change "$vm" "$size" 256 3
        run_job "incr16-$vm" incremental "$group"
        record "scale_${tag}_s" "job incremental seconds, 16 MiB changed, $tag" \
          "$job_seconds" s scale_1g_s
        record "scale_${tag}_copy_s" "job incr. disk copy seconds, 16 MiB, $tag" \
          "$job_copy_seconds" s scale_1g_copy_s
      done
      for pct_count in "1 655" "4 2621"; do
        read -r pct count <<<"$pct_count"
        change bench-j4 4096 "$count" $((4 + pct))
        run_job "incr$pct-scale" incremental grp-j4
        record "scale_p${pct}_s" "job incremental seconds, 4 GiB, $pct % changed" \
          "$job_seconds" s scale_p1_s
        record "scale_p${pct}_copy_s" "job incr. disk copy seconds, 4 GiB, $pct %" \
          "$job_copy_seconds" s scale_p1_copy_s
      done
    fi
    job_world_stop
  fi
fi

# The table and its JSON form.
load="$(uptime | sed 's/.*load average: //')"
stamp="$(date -u +%Y%m%dT%H%M%SZ)"
mkdir -p bench/results
json="bench/results/$stamp.json"
printf 'bench %s, %s cores, load average %s\n' "$stamp" "$(nproc)" "$load"
printf '%-56s %10s %-6s %6s %-12s %s\n' figure value unit ratio goal of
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
  printf '%-56s %10s %-6s %6s %-12s %s\n' "${label[$k]}" "${value[$k]}" "${unit[$k]}" \
    "$(ratio "$k")" "$g" "${label[${of[$k]}]}"
done
echo "written to $json"
