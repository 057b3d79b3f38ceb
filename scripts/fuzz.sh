#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang, ASan and UBSan in build-fuzz/ and runs them.
#   scripts/fuzz.sh [SECONDS [TARGET...]]
# Each target (all by default; TARGET is a name such as json_parse) first runs every input
# under fuzz/regressions/<target>/ once, then fuzzes for SECONDS (default 30; 0 runs the
# seed corpus once instead) from the seeds in fuzz/corpus/<target>/, with the JSON
# dictionary for the targets that read JSON. New inputs go to build-fuzz/corpus/<target>/,
# a crashing one to build-fuzz/artifacts/<target>/. Any crash or failed check fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-30}"
shift || true
case "$seconds" in
  '' | *[!0-9]*)
    echo "fuzz: SECONDS must be a number, not '$seconds'" >&2
    exit 2
    ;;
esac

./scripts/install-deps.sh

dir=build-fuzz
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DVELMORA_FUZZ=ON
cmake --build "$dir" --target velmora_fuzz

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/fuzz_*.cpp; do
    name=$(basename "$source" .cpp)
    targets+=("${name#fuzz_}")
  done
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

failed=()

# Runs a target's program; on failure shows the end of its log, and the script fails once
# every target has run.
run() {
  local target=$1 log=$2
  shift 2
  if ! "$dir/fuzz/fuzz_$target" "$@" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "fuzz: $target FAILED (log: $log)" >&2
    failed+=("$target")
    return 1
  fi
}

for target in "${targets[@]}"; do
  if [ ! -x "$dir/fuzz/fuzz_$target" ]; then
    echo "fuzz: no target $target" >&2
    exit 2
  fi
  work="$dir/corpus/$target"
  artifacts="$dir/artifacts/$target/"
  logs="$dir/logs"
  mkdir -p "$work" "$artifacts" "$logs"
  seeds="fuzz/corpus/$target"
  options=(-timeout=10 -rss_limit_mb=2048 -artifact_prefix="$artifacts")
  [ "$target" != image_block_reader ] && options+=(-dict=fuzz/json.dict)

  regressions=()
  if [ -d "fuzz/regressions/$target" ]; then
    while IFS= read -r -d '' file; do
      regressions+=("$file")
    done < <(find "fuzz/regressions/$target" -type f -print0 | sort -z)
  fi
  if [ ${#regressions[@]} -gt 0 ]; then
    run "$target" "$logs/$target.regressions.log" "${options[@]}" "${regressions[@]}" || continue
  fi

  if [ "$seconds" -eq 0 ]; then
    run "$target" "$logs/$target.log" "${options[@]}" -runs=0 "$seeds" || continue
    echo "fuzz: $target: ${#regressions[@]} regressions and the seeds: ok"
  else
    run "$target" "$logs/$target.log" "${options[@]}" -max_total_time="$seconds" \
      -print_final_stats=1 "$work" "$seeds" || continue
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$target.log")
    echo "fuzz: $target: ${#regressions[@]} regressions, then ${runs:-?} runs: ok"
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: FAILED: ${failed[*]}" >&2
  exit 1
fi
