#!/usr/bin/env bash
# Builds the test programs with sanitizers and runs them.
#   scripts/sanitize.sh address,undefined   the whole test suite under ASan and UBSan
#   scripts/sanitize.sh thread              the concurrency test under TSan
# Only the test programs are built (no plug-in formats). The build tree is
# build-sanitize-<name> unless HALVO_SANITIZE_BUILD names another one.
set -euo pipefail
cd "$(dirname "$0")/.."

sanitizers=${1:-}
case "$sanitizers" in
  address,undefined | thread) ;;
  *) echo "usage: $0 address,undefined|thread" >&2; exit 2 ;;
esac

build=${HALVO_SANITIZE_BUILD:-build-sanitize-${sanitizers//,/-}}
jobs=${HALVO_JOBS:-$(nproc)}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DHALVO_SANITIZE="$sanitizers" -DHALVO_BENCH=OFF

if [ "$sanitizers" = thread ]; then
  tests=(halvo_concurrency_tests)
else
  # Every test program but the host checks, which need the plug-in formats.
  mapfile -t tests < <(cmake --build "$build" --target help | grep -oE '\bhalvo_[a-z_]*tests\b' |
    grep -vx halvo_host_tests | sort -u)
fi
cmake --build "$build" -j"$jobs" --target "${tests[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

for test in "${tests[@]}"; do
  echo "== $test under $sanitizers"
  "$build/tests/$test"
done
