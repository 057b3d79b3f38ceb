# shellcheck shell=bash
# The simulated surroundings of a backup job, sourced by scripts/demo.sh and the end-to-end
# tests: xvn-sim (the platform) and backupd-sim (stored logins, storage pools, catalog) on
# 127.0.0.1, an agent key pair and agent.json, the platform login, a directory storage pool,
# the servant configuration and the disk kit stand-in where the job's servants look for them.
# Everything lives under one directory; sim_env_stop ends what sim_env_start started.
#
#   . scripts/lib/sim-env.sh
#   sim_env_start ROOT BUILD_DIR SOURCE_DIR     (sets and exports PELLAR_ROOT=ROOT/pellar;
#                                                xvn-sim's seed is SIM_ENV_SEED when set)
#   ...
#   sim_env_stop                               (kills the simulators it started, by pid)
#
# sim_env_start_sim and sim_env_port also serve alone (with SIM_ENV_ROOT set) for a script
# that starts the simulators its own way. Needs curl, jq and openssl.

SIM_ENV_LOGIN_UUID=2c4e6a8b-1d3f-4b5a-9c7e-0a2b4c6d8e0f
SIM_ENV_POOL_UUID=9e8d7c6b-5a49-4382-9170-6f5e4d3c2b1a
SIM_ENV_POOL_DEVICE=dev-1
SIM_ENV_TREVIK_VERSION=6.10.0
SIM_ENV_RESOURCE_POOL=az-3b0e6d52-1c1a-4a8e-9f43-5a1d0c2e7a01
SIM_ENV_HOST=host-9d1f2a40-0001-4c3e-8a55-7e2b6c1d0a01
SIM_ENV_PIDS=()

# Starts a simulator on a free loopback port; its pid is kept for sim_env_stop.
sim_env_start_sim() {
  local name=$1
  shift
  "$@" --listen 127.0.0.1:0 --port-file "$SIM_ENV_ROOT/$name.port" \
    --state "$SIM_ENV_ROOT/$name-state" >"$SIM_ENV_ROOT/$name.log" 2>&1 &
  SIM_ENV_PIDS+=($!)
}

# Waits (at most 10 s) until the simulator `name` has written its port, and prints it.
sim_env_port() {
  local name=$1
  for _ in $(seq 100); do
    if [ -s "$SIM_ENV_ROOT/$name.port" ]; then
      cat "$SIM_ENV_ROOT/$name.port"
      return 0
    fi
    sleep 0.1
  done
  echo "$(basename "$0"): $name did not start: $(cat "$SIM_ENV_ROOT/$name.log")" >&2
  return 1
}

# A text member of the seed's top level.
sim_env_seed_text() { jq -r ".$1" "$SIM_ENV_SEED"; }

# POST a JSON body (stdin) to a simulator's control endpoint; fails on anything but 2xx.
sim_env_control() {
  local port=$1 path=$2
  curl -sf --max-time 30 -o /dev/null -X POST "http://127.0.0.1:$port$path" \
    -H 'Content-Type: application/json' --data-binary @-
}

sim_env_start() {
  SIM_ENV_ROOT=$1
  SIM_ENV_BUILD=$2
  SIM_ENV_SOURCE=$3
  SIM_ENV_SEED=${SIM_ENV_SEED:-$SIM_ENV_SOURCE/tests/fixtures/xvn-sim/seed-platform.json}
  export PELLAR_ROOT=$SIM_ENV_ROOT/pellar
  mkdir -p "$PELLAR_ROOT" "$SIM_ENV_ROOT/pool"

  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 \
    -out "$SIM_ENV_ROOT/agent-key.pem" 2>/dev/null
  openssl pkey -in "$SIM_ENV_ROOT/agent-key.pem" -pubout -out "$SIM_ENV_ROOT/agent-public.pem"
  openssl rand -hex 16 >"$SIM_ENV_ROOT/backupd-access-key"

  sim_env_start_sim xvn "$SIM_ENV_BUILD/sim/xvn/xvn-sim" --seed "$SIM_ENV_SEED"
  sim_env_start_sim backupd "$SIM_ENV_BUILD/sim/backupd/backupd-sim" \
    --access-key-file "$SIM_ENV_ROOT/backupd-access-key"
  SIM_ENV_XVN_PORT=$(sim_env_port xvn) || return 1
  SIM_ENV_BACKUPD_PORT=$(sim_env_port backupd) || return 1

  local agent_dir=$PELLAR_ROOT/etc/opt/tovrane/pellar3/agent
  mkdir -p "$agent_dir/servant/velmoraxvn"
  jq -n --arg key "$(cat "$SIM_ENV_ROOT/backupd-access-key")" --argjson port "$SIM_ENV_BACKUPD_PORT" \
    --arg pem "$SIM_ENV_ROOT/agent-key.pem" \
    '{agent_id: "6b1f2a90-0c4e-4d1e-9d57-3f0e8a2b7c11", access_key: $key,
      backupd_host: "127.0.0.1", backupd_port: $port, backupd_ssl: false,
      rsa_private_key_file: $pem}' >"$agent_dir/agent.json"
  # The job's servants: starter reads this configuration, which names the built module.
  cp "$SIM_ENV_BUILD/servant/velmoraxvn/svc.conf" "$agent_dir/servant/velmoraxvn/svc.conf"
  # The disk kit of the version the jobs ask for: the stand-in.
  local kit_dir=$PELLAR_ROOT/opt/tovrane/pellar3/trevik/$SIM_ENV_TREVIK_VERSION
  mkdir -p "$kit_dir"
  ln -sf "$(cd "$SIM_ENV_BUILD/sim/trevik" && pwd)/libqv_disk_lib.so" "$kit_dir/libqv_disk_lib.so"

  jq -n --arg uuid "$SIM_ENV_LOGIN_UUID" --argjson port "$SIM_ENV_XVN_PORT" \
    --arg ak "$(sim_env_seed_text access_key)" --arg sk "$(sim_env_seed_text secret_key)" \
    --arg pem "$(cat "$SIM_ENV_ROOT/agent-public.pem")" \
    '{uuid: $uuid, host: "127.0.0.1", port: $port, ssl: false, access_key: $ak,
      secret_key: $sk, auth_mode: "aksk", agent_public_key: $pem}' |
    sim_env_control "$SIM_ENV_BACKUPD_PORT" /_sim/logins || return 1
  jq -n --arg uuid "$SIM_ENV_POOL_UUID" --arg dev "$SIM_ENV_POOL_DEVICE" \
    --arg url "file://$SIM_ENV_ROOT/pool" \
    '{uuid: $uuid, device_id: $dev, url: $url, name: "demo-pool"}' |
    sim_env_control "$SIM_ENV_BACKUPD_PORT" /_sim/pools || return 1
}

sim_env_stop() {
  local pid
  for pid in "${SIM_ENV_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${SIM_ENV_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  SIM_ENV_PIDS=()
}

# Adds the machine `id` named `name` in group `group` to the platform: two disks (16 MiB and
# 8 MiB) with a few areas written, and a TPM state file.
sim_env_add_machine() {
  local id=$1 name=$2 group=$3
  jq -n --arg id "$id" --arg name "$name" --arg group "$group" --arg az "$SIM_ENV_RESOURCE_POOL" \
    --arg host "$SIM_ENV_HOST" '
    def disk($n; $mb; $written): {id: "\($id)-disk\($n)", size_mb: $mb, is_old_disk: true,
      use_virtio: 1, preallocate: "off", type: "qcow2", storage_id: "st-east-01",
      storage_name: "ssd-east", storage_file: "\($id)-disk\($n).qcow2", written: $written};
    [{id: $id, name: $name, status: "stopped", az_id: $az, az_name: "pool-east",
      host_id: $host, host_name: "xvn-node-east-01", group_id: $group, vmtype: "vm",
      files: {TPM: {size: 4096}},
      disks: [disk(0; 16.0; [{offset: 0, length: 2097152}, {offset: 9437184, length: 65536}]),
              disk(1; 8.0; [{offset: 1048576, length: 524288}])]}]' |
    sim_env_control "$SIM_ENV_XVN_PORT" /_sim/machines
}

# Writes `length` bytes of `char` at `offset` into disk `disk` of machine `id`, as its guest.
sim_env_write_disk() {
  local id=$1 disk=$2 offset=$3 length=$4 char=$5
  head -c "$length" /dev/zero | tr '\0' "$char" |
    curl -sf --max-time 30 -o /dev/null -X PUT --data-binary @- \
      -H 'Content-Type: application/octet-stream' \
      "http://127.0.0.1:$SIM_ENV_XVN_PORT/_sim/servers/$id/disks/$disk/data?offset=$offset"
}

# Plans a fault of xvn-sim: the JSON description on stdin ({"method", "path", ...}).
sim_env_xvn_fault() { sim_env_control "$SIM_ENV_XVN_PORT" /_sim/faults; }

# Writes a backup job definition of `subtype` over the machines of `group` to `file`;
# `options` (a JSON object, optional) is merged into the default options.
sim_env_backup_job() {
  local file=$1 subtype=$2 group=$3 options=${4:-'{}'}
  jq -n --arg login "$SIM_ENV_LOGIN_UUID" --arg pool "$SIM_ENV_POOL_UUID" \
    --arg dev "$SIM_ENV_POOL_DEVICE" --arg subtype "$subtype" --arg group "$group" \
    --arg trevik "$SIM_ENV_TREVIK_VERSION" --argjson options "$options" '
    {id: "4f2d9c1b-6a3e-4b8d-9e7f-0c1a2b3d4e5f", uid: "8a7b6c5d-4e3f-4a1b-9c2d-3e4f5a6b7c8d",
     name: "demo-backup", type: "backup", subtype: $subtype, host_id: $login, revision: 1,
     agent: "agent-demo", retry: {count: 0, interval: 1, max_seconds: 30},
     schedules: [{type: 7}],
     target: {id: $pool, name: "demo-pool", device_id: $dev},
     options: ({trevik_version: $trevik, compression: "zstd", parallel_vms: 2,
                parallel_vms_per_host: 2, parallel_disks_per_vm: 2, transport_mode: "nbd",
                enable_cbt: true} + $options),
     source: {id: $login, name: "demo-platform",
              entries: [{type: "Group", id: $group, name: $group}]}}' >"$file"
}

# Every backup set of the catalog, in commit order ({"sets": [...]}).
sim_env_catalog_sets() {
  curl -sf --max-time 30 "http://127.0.0.1:$SIM_ENV_BACKUPD_PORT/_sim/catalog/sets"
}

# secrets and load

# Writes a copy of the fixture's platform seed to `file` with the platform keys `access_key`
# and `secret_key` (for SIM_ENV_SEED).
sim_env_seed_with_keys() {
  local file=$1 access_key=$2 secret_key=$3
  jq --arg ak "$access_key" --arg sk "$secret_key" '.access_key = $ak | .secret_key = $sk' \
    "$SIM_ENV_SOURCE/tests/fixtures/xvn-sim/seed-platform.json" >"$file"
}

# The forms in which the text `secret` would show if it leaked, one a line: plain, base64
# (without its padding, which depends on what follows), hex in lower and in upper case.
sim_env_secret_forms() {
  local secret=$1 hex
  printf '%s\n' "$secret"
  printf '%s' "$secret" | base64 -w0 | tr -d '='
  echo
  hex=$(printf '%s' "$secret" | od -An -v -tx1 | tr -d ' \n')
  printf '%s\n%s\n' "$hex" "${hex^^}"
}

# Lists every file under the `paths` (files or folders) that holds any line of the file
# `forms`, as "file: form" lines; binary files are read as text. Status 0 when none does.
sim_env_find_forms() {
  local forms=$1 found=0 file form
  shift
  while IFS= read -r -d '' file; do
    while IFS= read -r form; do
      [ -n "$form" ] || continue
      if grep -qaF -- "$form" "$file"; then
        echo "$file: $form"
        found=1
      fi
    done <"$forms"
  done < <(find "$@" -type f -print0 2>/dev/null)
  return $found
}

# Adds the machine `id` named `name` in group `group` with `disks` disks of `size_mb` MiB,
# each with its first `written` bytes written.
sim_env_add_plain_machine() {
  local id=$1 name=$2 group=$3 disks=$4 size_mb=$5 written=$6
  jq -n --arg id "$id" --arg name "$name" --arg group "$group" --arg az "$SIM_ENV_RESOURCE_POOL" \
    --arg host "$SIM_ENV_HOST" --argjson disks "$disks" --argjson size "$size_mb" \
    --argjson written "$written" '
    [{id: $id, name: $name, status: "stopped", az_id: $az, az_name: "pool-east",
      host_id: $host, host_name: "xvn-node-east-01", group_id: $group, vmtype: "vm",
      disks: [range($disks) | {id: "\($id)-disk\(.)", size_mb: $size, is_old_disk: true,
        use_virtio: 1, preallocate: "off", type: "qcow2", storage_id: "st-east-01",
        storage_name: "ssd-east", storage_file: "\($id)-disk\(.).qcow2",
        written: [{offset: 0, length: $written}]}]}]' |
    sim_env_control "$SIM_ENV_XVN_PORT" /_sim/machines
}

# The most leases and snapshots xvn-sim held at once ({"leases": n, "snapshots": n}).
sim_env_xvn_high_water() {
  curl -sf --max-time 30 "http://127.0.0.1:$SIM_ENV_XVN_PORT/_sim/high-water"
}

# The established TCP connections of process `pid` to peers on any port but the
# `ports` given (decimal), counted from its socket descriptors and /proc's TCP table.
sim_env_tcp_peers_except() {
  local pid=$1 port skip="" inodes
  shift
  for port in "$@"; do skip+=$(printf ':%04X ' "$port"); done
  inodes=$(find "/proc/$pid/fd" -lname 'socket:*' -printf '%l\n' 2>/dev/null | tr -dc '0-9\n' |
    tr '\n' ' ')
  awk -v inodes=" $inodes" -v skip=" $skip" '
    NR > 1 && $4 == "01" && index(inodes, " " $10 " ") {
      if (!index(skip, substr($3, index($3, ":")) " ")) n++
    } END { print n + 0 }' "/proc/$pid/net/tcp" 2>/dev/null || echo 0
}

# While process `pid` lives (at most `seconds`), samples its children every 0.1 s and appends
# "time child VmHWM-in-kB connections" lines to `file`: a child's peak resident size as the
# kernel keeps it (so a peak between two samples is not missed while the child runs), and its
# TCP connections to anything but the simulators' REST ports (its NBD connections).
sim_env_sample_children() {
  local pid=$1 seconds=$2 file=$3 child hwm now
  local end=$((SECONDS + seconds))
  while [ "$SECONDS" -lt "$end" ] && kill -0 "$pid" 2>/dev/null; do
    now=$(date +%s.%N)
    for child in $(ps -o pid= --ppid "$pid"); do
      hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$child/status" 2>/dev/null)
      [ -z "$hwm" ] || echo "$now $child $hwm $(sim_env_tcp_peers_except "$child" \
        "$SIM_ENV_XVN_PORT" "$SIM_ENV_BACKUPD_PORT")" >>"$file"
    done
    sleep 0.1
  done
}

# Says what a backup left on the platform, according to xvn-sim's state file: "Pellar3"
# snapshots and leases. Status 0 when nothing is left.
sim_env_platform_leftovers() {
  local state_file
  state_file=$(grep -l '"leases"' "$SIM_ENV_ROOT"/xvn-state/*.json 2>/dev/null | head -n 1)
  if [ -z "$state_file" ]; then
    echo "no platform state file"
    return 1
  fi
  local left
  left=$(jq -r '[(.snapshots[] | select(.name | startswith("Pellar3")) | "snapshot \(.name)"),
    (.leases[] | "lease \(.id // .)")] | join(", ")' "$state_file") || {
    echo "the platform state file can't be read"
    return 1
  }
  [ -z "$left" ] || {
    echo "$left"
    return 1
  }
}

# Plans a fault of backupd-sim: the JSON description on stdin ({"method", "path", "status", ...}).
sim_env_backupd_fault() { sim_env_control "$SIM_ENV_BACKUPD_PORT" /_sim/faults; }

# Plans the outcome of the platform's next tasks: the JSON description on stdin
# ({"operation", "count", "outcome", "delay_ms"}).
sim_env_xvn_task_plan() { sim_env_control "$SIM_ENV_XVN_PORT" /_sim/task-plans; }

# The platform's saved state (machines, snapshots, leases, tasks) as xvn-sim last wrote it.
sim_env_xvn_state_file() { grep -l '"leases"' "$SIM_ENV_ROOT"/xvn-state/*.json 2>/dev/null | head -n 1; }

# Stops xvn-sim (by its pid) and starts it again on the same state and port, as a platform
# restart; with `age_leases` the leases saved meanwhile have run out (their deadline moved
# into the past, as if the platform had been down longer than their lock time).
sim_env_restart_xvn() {
  local age_leases=${1:-} i pid=
  for i in "${!SIM_ENV_PIDS[@]}"; do
    if [ "$(cat "/proc/${SIM_ENV_PIDS[$i]}/comm" 2>/dev/null)" = xvn-sim ]; then
      pid=${SIM_ENV_PIDS[$i]}
      unset "SIM_ENV_PIDS[$i]"
    fi
  done
  [ -n "$pid" ] || return 1
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  if [ -n "$age_leases" ]; then
    local state
    state=$(sim_env_xvn_state_file) || return 1
    jq '.leases |= map(.expires_ms = 1000)' "$state" >"$state.aged" && mv "$state.aged" "$state"
  fi
  "$SIM_ENV_BUILD/sim/xvn/xvn-sim" --seed "$SIM_ENV_SEED" --listen "127.0.0.1:$SIM_ENV_XVN_PORT" \
    --state "$SIM_ENV_ROOT/xvn-state" >>"$SIM_ENV_ROOT/xvn.log" 2>&1 &
  SIM_ENV_PIDS+=($!)
  for _ in $(seq 100); do
    curl -s --max-time 2 -o /dev/null "http://127.0.0.1:$SIM_ENV_XVN_PORT/_sim/counters" && return 0
    sleep 0.1
  done
  return 1
}
