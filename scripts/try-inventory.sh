#!/usr/bin/env bash
# Lists a simulated platform's inventory and checks its login, end to end:
# starts xvn-sim (the platform, from the seed in tests/fixtures) and backupd-sim (the backup
# server that stores the platform login) on 127.0.0.1, registers the login with its secret
# encrypted for a freshly made agent key, then asks the module through pellar-rpc.
#   scripts/try-inventory.sh              build in build/ first (installing packages as root)
#   scripts/try-inventory.sh --no-build   use what build/ holds
# Everything lives in a temporary directory that is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${VELMORA_BUILD_DIR:-build}
if [ "${1:-}" != "--no-build" ]; then
  ./scripts/install-deps.sh
  cmake -S . -B "$build" -G Ninja >/dev/null
  cmake --build "$build" --parallel >/dev/null
fi
xvn_sim=$build/sim/xvn/xvn-sim
backupd_sim=$build/sim/backupd/backupd-sim
pellar_rpc=$build/host/bin/pellar-rpc
seed=tests/fixtures/xvn-sim/seed-platform.json

. scripts/lib/sim-env.sh
root=$(mktemp -d /tmp/velmora-try-XXXXXX)
SIM_ENV_ROOT=$root
cleanup() {
  sim_env_stop
  rm -rf "$root"
}
trap cleanup EXIT
export PELLAR_ROOT=$root/pellar

# A seed setting of the platform (a text member of the seed's top level).
seed_text() { sed -n "s/^ *\"$1\": *\"\([^\"]*\)\".*/\1/p" "$seed" | head -n 1; }

# The agent's key pair, and the access key the backup server expects from it.
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$root/agent-key.pem" 2>/dev/null
openssl pkey -in "$root/agent-key.pem" -pubout -out "$root/agent-public.pem"
openssl rand -hex 16 >"$root/backupd-access-key"

sim_env_start_sim xvn "$xvn_sim" --seed "$seed"
sim_env_start_sim backupd "$backupd_sim" --access-key-file "$root/backupd-access-key"
xvn_port=$(sim_env_port xvn)
backupd_port=$(sim_env_port backupd)

mkdir -p "$PELLAR_ROOT/etc/opt/tovrane/pellar3/agent"
cat >"$PELLAR_ROOT/etc/opt/tovrane/pellar3/agent/agent.json" <<JSON
{"agent_id": "6b1f2a90-0c4e-4d1e-9d57-3f0e8a2b7c11",
 "access_key": "$(cat "$root/backupd-access-key")",
 "backupd_host": "127.0.0.1", "backupd_port": $backupd_port, "backupd_ssl": false,
 "rsa_private_key_file": "$root/agent-key.pem"}
JSON

login_uuid=2c4e6a8b-1d3f-4b5a-9c7e-0a2b4c6d8e0f
access_key=$(seed_text access_key)
public_pem=$(awk '{printf "%s\\n", $0}' "$root/agent-public.pem")
curl -sf -o /dev/null -X POST "http://127.0.0.1:$backupd_port/_sim/logins" \
  -H 'Content-Type: application/json' --data-binary @- <<JSON
{"uuid": "$login_uuid", "host": "127.0.0.1", "port": $xvn_port, "ssl": false,
 "access_key": "$access_key", "secret_key": "$(seed_text secret_key)", "auth_mode": "aksk",
 "agent_public_key": "$public_pem"}
JSON

echo "== the platform's machines (pellar-rpc --handler list)"
echo "{\"uuid\": \"$login_uuid\", \"subtype\": \"inventory\", \"type\": \"VirtualMachine\"}" |
  "$pellar_rpc" --handler list

# A login record as the web console sends it: the secret encrypted for the agent's key.
login_params() {
  local secret
  secret=$(printf '%s' "$1" | openssl pkeyutl -encrypt -pubin -inkey "$root/agent-public.pem" \
    -pkeyopt rsa_padding_mode:pkcs1 | base64 -w0)
  echo "{\"host\": \"127.0.0.1\", \"port\": $xvn_port, \"ssl\": false, \"access_key\": \"$access_key\", \"secret_key\": \"$secret\", \"auth_mode\": \"aksk\"}"
}
echo "== the login check with the right keys (pellar-rpc --handler login)"
login_params "$(seed_text secret_key)" | "$pellar_rpc" --handler login
echo "== the login check with a wrong secret key"
login_params "not-the-platform-secret" | "$pellar_rpc" --handler login
