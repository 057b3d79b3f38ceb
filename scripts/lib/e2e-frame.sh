# shellcheck shell=bash
# The frame every end-to-end test script shares: its build folder and programs, a run folder
# of its own, the failure count with `fail`, the simulators started, and the clean-up at exit
# (the simulators stopped, the run folder removed unless a check failed or KEEP_ROOT is set,
# in which case its path is printed).
#
#   set -u
#   source_dir=$1
#   . "$source_dir/scripts/lib/e2e-frame.sh"
#   e2e_frame_begin NAME "$2"     (build_dir, pellar_job, pellar_rpc, root=/tmp/NAME-XXXXXX)
#   ...                           (settings the simulators need, e.g. SIM_ENV_SEED)
#   e2e_frame_start_sims          (sim_env_start in $root; exits 1 when they do not start)
#
# A script that starts processes of its own defines e2e_frame_on_exit to end them; it runs
# first at exit.

# shellcheck disable=SC2154  # source_dir is the sourcing script's first argument
. "$source_dir/scripts/lib/sim-env.sh"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

e2e_frame_cleanup() {
  if declare -F e2e_frame_on_exit >/dev/null; then e2e_frame_on_exit; fi
  sim_env_stop
  [ -n "${root:-}" ] || return 0
  if [ "$failures" -eq 0 ] && [ -z "${KEEP_ROOT:-}" ]; then
    rm -rf "$root"
  else
    echo "logs: $root" >&2
  fi
}

e2e_frame_begin() {
  build_dir=$(cd "$2" && pwd)
  # shellcheck disable=SC2034  # used by the sourcing script
  pellar_job=$build_dir/host/bin/pellar-job
  # shellcheck disable=SC2034
  pellar_rpc=$build_dir/host/bin/pellar-rpc
  root=$(mktemp -d "/tmp/$1-XXXXXX")
  trap e2e_frame_cleanup EXIT
}

e2e_frame_start_sims() {
  sim_env_start "$root" "$build_dir" "$source_dir" || {
    fail "the simulators did not start"
    exit 1
  }
}
