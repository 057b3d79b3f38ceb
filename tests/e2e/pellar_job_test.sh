#!/usr/bin/env bash
# pellar-job end to end: a backup definition runs through the module and reports its
# events and outcome (the sample's surroundings are missing: no agent settings, so the run
# fails at its first step); a malformed definition is refused with its position and creates nothing.
# With the progress job module (its backup only publishes three progress reports) the
# progress lines go to stderr, plain or redrawn on a terminal, and the report to stdout.
#   pellar_job_test.sh PELLAR_JOB FIXTURES_DIR PROGRESS_MODULE
set -u
pellar_job=$1
fixtures=$2
progress_module=$3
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
grep -q 'Failed to init VelmoraXVN alert client.' "$root/stderr" ||
  fail "sample backup: the executor's log line is missing"
! grep -q 'Backup result' "$root/stderr" || fail "sample backup: the run went past its set-up"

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

# --help: the usage on stdout, success, nothing run.
out=$("$pellar_job" --help 2>"$root/err.txt")
rc=$?
[ "$rc" -eq 0 ] || fail "--help: exit $rc, expected 0"
grep -q '^usage: pellar-job run DEFINITION.json .*\[--quiet\]' <<<"$out" || fail "--help: no usage on stdout: $out"
[ ! -s "$root/err.txt" ] || fail "--help: wrote to stderr: $(cat "$root/err.txt")"

# Progress off a terminal: each report appended as one line per machine, in report order;
# the report on stdout stays plain JSON.
rm -rf "${root:?}"/*
"$pellar_job" run "$fixtures/backup.json" --module "$progress_module" --timeout 60 \
  >"$root/out.txt" 2>"$root/err.txt"
rc=$?
[ "$rc" -eq 0 ] || fail "progress: exit $rc, expected 0: $(cat "$root/err.txt")"
grep -q '"event": "success"' "$root/out.txt" || fail "progress: no success in the report"
! grep -q 'MiB' "$root/out.txt" || fail "progress: progress lines on stdout"
web=$(grep '^web (vm-web): ' "$root/err.txt")
[ "$(wc -l <<<"$web")" -eq 3 ] || fail "progress: expected 3 lines of web, got: $web"
grep -q '^web (vm-web): running, 1.0 MiB of 4.0 MiB, 0 of 2 disks, [0-9.]* KiB/s$' <<<"$web" ||
  fail "progress: no first report line: $web"
grep -q '^web (vm-web): running, 3.0 MiB of 4.0 MiB, 1 of 2 disks, ' <<<"$web" ||
  fail "progress: no second report line: $web"
[ "$(tail -n 1 <<<"$web")" = 'web (vm-web): completed, 4.0 MiB of 4.0 MiB, 2 of 2 disks, 1.0 MiB/s' ] ||
  fail "progress: the last line is not the final report: $web"
grep -q '^db (vm-db): skipped, 0 B of 0 B, 0 of 0 disks, -$' "$root/err.txt" ||
  fail "progress: no skipped line for db"
[ "$(grep -c '^db (vm-db): failed' "$root/err.txt")" -eq 1 ] || fail "progress: db not failed at the end"
! grep -q $'\033' "$root/err.txt" || fail "progress: terminal controls off a terminal"

# --quiet: no progress at all.
rm -rf "${root:?}"/*
"$pellar_job" run "$fixtures/backup.json" --module "$progress_module" --quiet >"$root/out.txt" 2>"$root/err.txt"
rc=$?
[ "$rc" -eq 0 ] || fail "quiet: exit $rc, expected 0"
! grep -q 'vm-web' "$root/err.txt" || fail "quiet: progress shown: $(cat "$root/err.txt")"
grep -q '"event": "success"' "$root/out.txt" || fail "quiet: no report"

# On a terminal the machines' lines are redrawn in place: the cursor goes back up over them.
if command -v script >/dev/null; then
  rm -rf "${root:?}"/*
  cmd=$(printf '%q ' "$pellar_job" run "$fixtures/backup.json" --module "$progress_module" --timeout 60)
  # stdout goes to a file; stderr stays the terminal, which script records.
  timeout 60 script -qec "$cmd >$root/tty-out.txt" "$root/typescript" >/dev/null </dev/null
  grep -q $'\033\[2A' "$root/typescript" 2>/dev/null ||
    fail "terminal: the lines are not redrawn in place"
fi

exit $((failures > 0))
