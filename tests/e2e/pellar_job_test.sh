#!/usr/bin/env bash
# pellar-job end to end: a backup definition runs through the module and reports its
# events and outcome; a malformed definition is refused with its position and creates nothing.
#   pellar_job_test.sh PELLAR_JOB FIXTURES_DIR
set -u
pellar_job=$1
fixtures=$2
root=$(mktemp -d /tmp/pellar-e2e-XXXXXX)
trap 'rm -rf "$root"' EXIT
export PELLAR_ROOT=$root
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

out=$("$pellar_job" run "$fixtures/backup.json" --timeout 60 2>"$root/stderr")
rc=$?
[ "$rc" -eq 1 ] || fail "sample backup: exit $rc, expected 1"
grep -q '"event": "start_job"' <<<"$out" || fail "sample backup: no start_job event in: $out"
grep -q '"event": "failure"' <<<"$out" || fail "sample backup: no failure event in: $out"
grep -q '"state_name": "error"' <<<"$out" || fail "sample backup: final state is not error"
grep -q 'Backup is not available in this build.' "$root/stderr" ||
  fail "sample backup: the executor's log line is missing"

# Every line pellar-job prints ends with a newline, the last one included.
[ "$(tail -c 1 "$root/stderr" | od -An -c | tr -d ' ')" = '\n' ] ||
  fail "sample backup: the last error line has no newline"
[ "$(printf '%s\n' "$out" | wc -l)" -gt 1 ] || fail "sample backup: the report is not on lines"

# A time-out that is not a number of seconds from 0 to one year is refused before the job
# starts (a huge one used to overflow into a deadline already past).
for timeout in 1e30 inf nan -1 31536001 10x ""; do
  rm -rf "${root:?}"/*
  "$pellar_job" run "$fixtures/backup.json" --timeout "$timeout" >"$root/out.txt" 2>"$root/err.txt"
  rc=$?
  [ "$rc" -eq 2 ] || fail "timeout '$timeout': exit $rc, expected 2"
  grep -q -- "--timeout $timeout: must be a number of seconds from 0 to 31536000 (one year)" \
    "$root/err.txt" || fail "timeout '$timeout': no clear error line: $(cat "$root/err.txt")"
  ! grep -q '"event"' "$root/out.txt" || fail "timeout '$timeout': the job ran"
done
for timeout in 31536000 0; do
  rm -rf "${root:?}"/*
  out=$("$pellar_job" run "$fixtures/backup.json" --timeout "$timeout" 2>"$root/err.txt")
  rc=$?
  [ "$rc" -eq 1 ] || fail "timeout '$timeout': exit $rc, expected 1 (the sample backup fails)"
  grep -q '"state_name": "error"' <<<"$out" || fail "timeout '$timeout': the run did not end on its own"
  ! grep -q 'stop requested' "$root/err.txt" || fail "timeout '$timeout': the job was stopped"
done

rm -rf "${root:?}"/*
"$pellar_job" run "$fixtures/malformed.json" >/dev/null 2>"$root/stderr.txt"
rc=$?
[ "$rc" -eq 2 ] || fail "malformed: exit $rc, expected 2"
grep -q 'malformed.json: parse error at byte [0-9]' "$root/stderr.txt" ||
  fail "malformed: error line lacks the file or the position: $(cat "$root/stderr.txt")"
[ -z "$(ls -A "$root" | grep -v '^stderr.txt$')" ] || fail "malformed: something was created under the root"

# Options nested deeper than the JSON library's limit: refused when read, with the limit named,
# never later with an empty reason.
deep=$(printf '%.0s[' {1..200})$(printf '%.0s]' {1..200})
sed "s/\"exclusion\": \[ \"tmp-\*\" \]/\"exclusion\": $deep/" "$fixtures/backup.json" >"$root/deep.json"
grep -q '\[\[\[' "$root/deep.json" || fail "deep: the fixture was not made deep"
"$pellar_job" run "$root/deep.json" >/dev/null 2>"$root/stderr.txt"
rc=$?
[ "$rc" -eq 2 ] || fail "deep: exit $rc, expected 2"
grep -q 'deep.json: parse error at byte [0-9]*: .*nesting deeper than 127 levels$' "$root/stderr.txt" ||
  fail "deep: the error line lacks the position or the limit: $(cat "$root/stderr.txt")"
grep -q ': $' "$root/stderr.txt" && fail "deep: an error line ends without its reason"
rm -f "$root/deep.json" "$root/stderr.txt"

"$pellar_job" run "$fixtures/missing.json" >/dev/null 2>&1
rc=$?
[ "$rc" -eq 2 ] || fail "missing file: exit $rc, expected 2"

"$pellar_job" >/dev/null 2>&1
rc=$?
[ "$rc" -eq 2 ] || fail "no arguments: exit $rc, expected 2"

exit $((failures > 0))
