# Restore jobs in the simulated surroundings of scripts/lib/sim-env.sh (source that first):
# job definitions, restore entries, and what the platform holds afterwards.
#
#   restore_env_job FILE SUBTYPE ORIGINAL DUPLICATE_VM ENTRY_JSON...
#   restore_env_entry VM VM_NAME SET_UUID TARGET_NAME [TARGET_VM [DISK]]

# The SHA-256 of disk `disk` of machine `id`, as xvn-sim computes it.
restore_env_disk_sha256() {
  curl -sf --max-time 60 "http://127.0.0.1:$SIM_ENV_XVN_PORT/_sim/servers/$1/disks/$2/sha256" |
    jq -r .sha256
}

# The uuid of the newest set of machine `vm`.
restore_env_last_set() {
  sim_env_catalog_sets | jq -r --arg vm "$1" '[.sets[] | select(.vm_id == $vm)] | last | .uuid'
}

# How many machines of the platform are named `name`.
restore_env_machine_count() {
  local state
  state=$SIM_ENV_ROOT/xvn-state/state.json
  jq --arg name "$1" '[.machines[] | select(.server.name == $name)] | length' "$state"
}

# One restore entry: machine `vm` (named `vm_name`) from set `set`, to a machine named
# `target_name`; `target_vm` the existing machine a disk restore writes into, `disk` the one
# disk to restore (all when empty).
restore_env_entry() {
  local vm=$1 vm_name=$2 set=$3 target_name=$4 target_vm=${5:-} disk=${6:-}
  jq -cn --arg vm "$vm" --arg name "$vm_name" --arg set "$set" --arg pool "$SIM_ENV_POOL_UUID" \
    --arg az "$SIM_ENV_RESOURCE_POOL" --arg target "$target_name" --arg target_vm "$target_vm" \
    --arg disk "$disk" '
    {source: {vm_id: $vm, vm_name: $name, set_uuid: $set, pool_uuid: $pool,
              disks: (if $disk == "" then [] else
                        [{device_id: $disk, size_gb: 1, format_type: "qcow2"}] end)},
     target: ({resource_pool_id: $az, datastore_id: "st-east-01", memory: {size_gb: 1},
               cpu: {sockets: 1, cores: 2}, vm_name: $target}
              + (if $target_vm == "" then {} else {vm_id: $target_vm} end))}'
}

# A restore job definition of `subtype` ("vm" or "disk") with the given entries.
restore_env_job() {
  local file=$1 subtype=$2 original=$3 duplicate=$4
  shift 4
  local entries
  entries=$(printf '%s\n' "$@" | jq -s .)
  jq -n --arg login "$SIM_ENV_LOGIN_UUID" --arg pool "$SIM_ENV_POOL_UUID" \
    --arg dev "$SIM_ENV_POOL_DEVICE" --arg subtype "$subtype" --argjson original "$original" \
    --arg duplicate "$duplicate" --arg trevik "$SIM_ENV_TREVIK_VERSION" \
    --argjson entries "$entries" '
    {id: "7c3e1a5b-2d4f-4e6a-8b9c-1d2e3f4a5b6c", uid: "1a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d",
     name: "demo-restore", type: "restore", subtype: $subtype, host_id: $login, revision: 1,
     agent: "agent-demo", retry: {count: 0, interval: 1, max_seconds: 30},
     schedules: [{type: 7}],
     target: {id: $pool, name: "demo-pool", device_id: $dev},
     options: {original_restore: $original, trevik_version: $trevik, parallel_vms: 2,
               parallel_vms_per_host: 2, parallel_disks_per_vm: 2, transport_mode: "nbd",
               duplicate_vm: $duplicate, restore_nics: true},
     source: {id: $login, name: "demo-platform", entries: $entries}}' >"$file"
}

# The logical size of disk `disk` of machine `id`.
restore_env_disk_size() {
  curl -sf --max-time 60 "http://127.0.0.1:$SIM_ENV_XVN_PORT/_sim/servers/$1/disks/$2/sha256" |
    jq -r .size
}

# Keeps a copy of disk `disk` of machine `id` (sparse) as `file`.
restore_env_keep_disk() {
  cp --sparse=always "$SIM_ENV_ROOT/xvn-state/disks/$1/$2.img" "$3"
}

# The SHA-256 of the kept disk `file` as a disk of `size` bytes: a new machine's disks are
# whole GiB, the bytes past the backed-up disk's end zeros.
restore_env_sha256_as_size() {
  local file=$1 size=$2 copy
  copy=$(mktemp "$SIM_ENV_ROOT/sized-XXXXXX")
  cp --sparse=always "$file" "$copy" && truncate -s "$size" "$copy" &&
    sha256sum "$copy" | cut -d' ' -f1
  rm -f "$copy"
}

# Sets the option `key` of the job definition `file` to the JSON value `value`.
restore_env_set_option() {
  local file=$1 key=$2 value=$3
  jq --arg key "$key" --argjson value "$value" '.options[$key] = $value' "$file" >"$file.tmp" &&
    mv "$file.tmp" "$file"
}

# The status of machine `id` ("running", "stopped", ...) in the platform's saved state.
restore_env_server_status() {
  jq -r --arg id "$1" '.machines[] | select(.server.id == $id) | .server.status' \
    "$SIM_ENV_ROOT/xvn-state/state.json"
}

# Status 0 when disk `disk` of machine `id` equals the kept disk `file` followed by zeros up to
# the disk's size (a restored disk is whole GiB): xvn-sim hashes its disk while the kept copy
# is hashed here.
restore_env_disk_equals_kept() {
  local id=$1 disk=$2 file=$3 answer size kept expected curl_pid
  size=$(stat -c %s "$SIM_ENV_ROOT/xvn-state/disks/$id/$disk.img" 2>/dev/null) || return 1
  kept=$(stat -c %s "$file") || return 1
  [ "$size" -ge "$kept" ] || return 1
  answer=$(mktemp "$SIM_ENV_ROOT/sha-XXXXXX")
  curl -sf --max-time 120 -o "$answer" \
    "http://127.0.0.1:$SIM_ENV_XVN_PORT/_sim/servers/$id/disks/$disk/sha256" &
  curl_pid=$!
  expected=$({ cat "$file" && head -c $((size - kept)) /dev/zero; } | sha256sum | cut -d' ' -f1)
  wait "$curl_pid"
  local got
  got=$(jq -r '.sha256 + " " + (.size | tostring)' "$answer" 2>/dev/null)
  rm -f "$answer"
  [ "$got" = "$expected $size" ]
}
