#!/usr/bin/env bash
# pellar-rpc end to end: the instance handler's probe, an error reply, and bad input.
#   pellar_rpc_test.sh PELLAR_RPC
set -u
pellar_rpc=$1
root=$(mktemp -d /tmp/pellar-rpc-e2e-XXXXXX)
trap 'rm -rf "$root"' EXIT
export PELLAR_ROOT=$root
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

out=$("$pellar_rpc" --instances)
rc=$?
[ "$rc" -eq 0 ] || fail "--instances: exit $rc, expected 0"
grep -q '"name": "VelmoraXVN_Proxy"' <<<"$out" || fail "--instances: no proxy instance in: $out"
grep -q '"state": "enabled"' <<<"$out" || fail "--instances: the proxy is not enabled"

out=$(echo '[1, 2]' | "$pellar_rpc" --handler login)
rc=$?
[ "$rc" -eq 1 ] || fail "login with array params: exit $rc, expected 1"
grep -q '"code": -32602' <<<"$out" || fail "login with array params: no -32602 error in: $out"

echo '{"host": ' >"$root/bad.json"
"$pellar_rpc" --handler login "$root/bad.json" >/dev/null 2>"$root/err"
rc=$?
[ "$rc" -eq 2 ] || fail "malformed params: exit $rc, expected 2"
grep -q 'bad.json: parse error at byte' "$root/err" || fail "malformed params: $(cat "$root/err")"

"$pellar_rpc" --handler nosuch </dev/null >/dev/null 2>&1
rc=$?
[ "$rc" -eq 2 ] || fail "unknown handler: exit $rc, expected 2"

exit $((failures > 0))
