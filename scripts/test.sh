#!/usr/bin/env bash
# Builds everything and runs every test (unit, integration, end to end).
#   scripts/test.sh              build in build/, run all tests
#   scripts/test.sh --sanitize   build the unit tests in build-asan/ with ASan and UBSan, run them
#   scripts/test.sh --tsan       build the worker pool's tests in build-tsan/ with ThreadSanitizer
#                                and run them with the long stress run, and the job's control
#                                requests racing its running work
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

if [ "${1:-}" = "--tsan" ]; then
  dir=build-tsan
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_TSAN=ON
  cmake --build "$dir" --parallel --target unit_module_models_task unit_module_job
  TSAN_OPTIONS=halt_on_error=1 VELMORA_POOL_STRESS_ROUNDS=200 \
    "$dir/tests/unit/unit_module_models_task"
  TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/unit/module_job/tsan.supp" \
    "$dir/tests/unit/unit_module_job" --gtest_filter='Job_Control.*'
  exit 0
fi

if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON
  label=(-L unit)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
  dir=build
  cmake -S . -B "$dir" -G Ninja
  label=()
fi
cmake --build "$dir" --parallel
ctest --test-dir "$dir" --output-on-failure --timeout 300 -j "$(nproc)" "${label[@]}"
