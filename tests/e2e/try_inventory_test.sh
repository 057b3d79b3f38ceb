#!/usr/bin/env bash
# The README's first walk: scripts/try-inventory.sh against the build tree lists the seeded
# machines and checks the login (code 0 with the right keys, 1 with a wrong secret), and
# nothing it prints or logs holds the platform's secret.
#   try_inventory_test.sh SOURCE_DIR BUILD_DIR
set -u
source_dir=$1
out=$(mktemp /tmp/try-inventory-out-XXXXXX)
err=$(mktemp /tmp/try-inventory-err-XXXXXX)
trap 'rm -f "$out" "$err"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

VELMORA_BUILD_DIR=$2 timeout 120 "$source_dir/scripts/try-inventory.sh" --no-build >"$out" 2>"$err"
rc=$?
[ "$rc" -eq 0 ] || fail "try-inventory exited $rc: $(cat "$err")"
for name in small-01 small-02 small-03; do
  grep -q "\"name\": \"$name\"" "$out" || fail "machine $name not listed"
done
codes=$(sed -n 's/^ *"code": \([0-9-]*\),*$/\1/p' "$out" | tr '\n' ' ')
[ "$codes" = "0 1 " ] || fail "login codes were '$codes', expected '0 1 '"
secret=$(sed -n 's/^ *"secret_key": *"\([^"]*\)".*/\1/p' \
  "$source_dir/tests/fixtures/xvn-sim/seed-platform.json" | head -n 1)
[ -n "$secret" ] || fail "no secret in the seed"
if grep -qF "$secret" "$out" "$err"; then fail "the platform secret was printed"; fi
# The simulators it started are gone with it.
if pgrep -f "/tmp/velmora-try-" >/dev/null; then fail "simulators were left running"; fi
[ "$failures" -eq 0 ] || cat "$out" >&2
exit $((failures > 0))
