#!/usr/bin/env bash
# Secrets never leave: with platform keys, an agent access key and an agent private key made
# for this run, a full and an incremental backup through pellar-job and its child servants,
# the inventory walk and the login checks through pellar-rpc (the right secret and a wrong
# one) run against xvn-sim and backupd-sim on 127.0.0.1. Then every log, stdout and stderr,
# the simulators' state folders, everything under $PELLAR_ROOT (also as it was while the
# backup ran) and the storage pool are searched for each secret, plain, in base64 and in hex
# (lower and upper case); any hit fails the test, apart from the files listed in `holders`.
# The disk kit stand-in's call log is kept too. KEEP_ROOT=1 keeps the run's folder.
#   secrets_test.sh SOURCE_DIR BUILD_DIR
set -u
source_dir=$1
. "$source_dir/scripts/lib/e2e-frame.sh"
watcher=
e2e_frame_on_exit() { [ -z "$watcher" ] || kill "$watcher" 2>/dev/null; }
e2e_frame_begin pellar-secrets-e2e "$2"

# The platform's keys for this run; the seed copy lives outside every searched place.
mkdir -p "$root/input"
platform_secret="XvnSecret$(openssl rand -hex 12)"
wrong_secret="NotTheSecret$(openssl rand -hex 12)"
SIM_ENV_SOURCE=$source_dir
sim_env_seed_with_keys "$root/input/seed.json" "AKRUN$(openssl rand -hex 8)" "$platform_secret"
SIM_ENV_SEED=$root/input/seed.json
e2e_frame_start_sims
agent_access_key=$(cat "$root/backupd-access-key")

# The forms of every secret, in one file outside the searched places.
forms=$root/input/forms
{
  sim_env_secret_forms "$platform_secret"
  sim_env_secret_forms "$wrong_secret"
  sim_env_secret_forms "$agent_access_key"
  # The private key: two lines of its PEM body, 32 bytes of its DER form in hex, and a part
  # of the PEM file in base64 (taken past the header, which every key shares).
  sed -n '3p;10p' "$root/agent-key.pem"
  der_hex=$(openssl pkey -in "$root/agent-key.pem" -outform DER | od -An -v -tx1 | tr -d ' \n')
  der_chunk=${der_hex:600:64}
  printf '%s\n%s\n' "$der_chunk" "${der_chunk^^}"
  base64 -w0 "$root/agent-key.pem" | cut -c61-120
  echo
} >"$forms"
[ "$(grep -c . "$forms")" -ge 15 ] || fail "the secrets' forms were not all made: $(cat "$forms")"

group=grp-secrets
sim_env_add_machine vm-sec-a sec-a "$group" || fail "machine vm-sec-a not added"
sim_env_add_machine vm-sec-b sec-b "$group" || fail "machine vm-sec-b not added"

# Copies everything under $PELLAR_ROOT into seen/ every 0.2 s while process `pid` lives
# (bounded), so files that live only during a run are searched as well.
watch_root() {
  local pid=$1
  for _ in $(seq 1500); do
    kill -0 "$pid" 2>/dev/null || break
    cp -a "$PELLAR_ROOT/." "$root/seen/" 2>/dev/null
    sleep 0.2
  done
}
mkdir -p "$root/seen"
export QVDISKLIB_SIM_CALL_LOG=$root/kit-calls.log

# Runs a backup of `subtype` into run-NAME.{json,out,err}, watched; prints its exit status.
run_job() {
  local name=$1 subtype=$2 pid rc
  sim_env_backup_job "$root/run-$name.json" "$subtype" "$group"
  timeout 200 "$pellar_job" run "$root/run-$name.json" --timeout 150 \
    >"$root/run-$name.out" 2>"$root/run-$name.err" &
  pid=$!
  watch_root "$pid" &
  watcher=$!
  wait "$pid"
  rc=$?
  wait "$watcher"
  watcher=
  echo "$rc"
}
rc=$(run_job full full)
[ "$rc" -eq 0 ] || fail "full: exit $rc: $(tail -n 20 "$root/run-full.err")"
sim_env_write_disk vm-sec-a vm-sec-a-disk0 4194304 65536 s || fail "the guest write failed"
rc=$(run_job incr incremental)
[ "$rc" -eq 0 ] || fail "incremental: exit $rc: $(tail -n 20 "$root/run-incr.err")"
[ "$(sim_env_catalog_sets | jq '.sets | length')" -eq 4 ] || fail "not four sets committed"
unset QVDISKLIB_SIM_CALL_LOG
grep -q '^qvdisklib_connect(' "$root/kit-calls.log" || fail "the kit's call log holds no connection"

# The inventory walk and the login checks, as scripts/try-inventory.sh makes them.
echo "{\"uuid\": \"$SIM_ENV_LOGIN_UUID\", \"subtype\": \"inventory\", \"type\": \"VirtualMachine\"}" |
  timeout 60 "$pellar_rpc" --handler list >"$root/rpc-list.out" 2>"$root/rpc-list.err" ||
  fail "the inventory walk failed: $(tail -n 5 "$root/rpc-list.err")"
grep -q vm-sec-a "$root/rpc-list.out" || fail "the inventory does not list vm-sec-a"
login_params() {
  local secret
  secret=$(printf '%s' "$1" | openssl pkeyutl -encrypt -pubin -inkey "$root/agent-public.pem" \
    -pkeyopt rsa_padding_mode:pkcs1 | base64 -w0)
  jq -nc --argjson port "$SIM_ENV_XVN_PORT" --arg ak "$(jq -r .access_key "$root/input/seed.json")" \
    --arg sk "$secret" '{host: "127.0.0.1", port: $port, ssl: false, access_key: $ak,
      secret_key: $sk, auth_mode: "aksk"}'
}
login_params "$platform_secret" | timeout 60 "$pellar_rpc" --handler login \
  >"$root/rpc-login.out" 2>"$root/rpc-login.err"
login_params "$wrong_secret" | timeout 60 "$pellar_rpc" --handler login \
  >"$root/rpc-login-wrong.out" 2>"$root/rpc-login-wrong.err"
! cmp -s "$root/rpc-login.out" "$root/rpc-login-wrong.out" ||
  fail "the login check answers the same for the right and a wrong secret: $(cat "$root/rpc-login.out")"
sim_env_stop

# The files that hold a secret by design, each with its reason; everything else is searched.
#   agent-key.pem          the agent's own private key file
#   backupd-access-key     backupd-sim's copy of the access key it expects (--access-key-file)
#   .../agent/agent.json   the agent's configuration: its access key to the backup server
# backupd-sim's logins.db is searched like the rest: it holds the login's secret only sealed
# for the agent's key, which none of the forms matches.
agent_json=etc/opt/tovrane/pellar3/agent/agent.json
holders=("$root/agent-key.pem" "$root/backupd-access-key" "$PELLAR_ROOT/$agent_json"
  "$root/seen/$agent_json")
hits=$(sim_env_find_forms "$forms" "$root" | grep -vF "$root/input/")
for holder in "${holders[@]}"; do
  hits=$(grep -vF "$holder: " <<<"$hits")
done
[ -z "$hits" ] || fail "a secret was found where it must not be:
$hits"
# The search itself finds what is there.
sim_env_find_forms "$forms" "$root/agent-key.pem" >/dev/null && fail "the search misses the private key"
sim_env_find_forms "$forms" "$PELLAR_ROOT/$agent_json" >/dev/null && fail "the search misses the access key"

exit $((failures > 0))
