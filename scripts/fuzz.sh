#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each for a while.
#   scripts/fuzz.sh [SECONDS] [TARGET...]   default: 20 s each of fuzz_state, fuzz_midi, fuzz_engine
# The corpus of each target grows in <build>/corpus/<target>, seeded from
# tests/fuzz/corpus/<target>; a failing input is written to <build>/crashes/.
# The build tree is build-fuzz unless HALVO_FUZZ_BUILD names another one.
# Extra libFuzzer flags can be given in HALVO_FUZZ_FLAGS (e.g. "-runs=10000000").
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_state fuzz_midi fuzz_engine)

if ! command -v clang++ >/dev/null; then
  echo "fuzz: skipped, clang++ is not installed"
  exit 0
fi

build=${HALVO_FUZZ_BUILD:-build-fuzz}
jobs=${HALVO_JOBS:-$(nproc)}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DHALVO_FUZZ=ON -DHALVO_SANITIZE=address,undefined -DHALVO_BENCH=OFF
cmake --build "$build" -j"$jobs" --target "${targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mkdir -p "$build/crashes"

for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  seeds=()
  [ -d "tests/fuzz/corpus/$target" ] && seeds=("tests/fuzz/corpus/$target")
  dictionary=()
  [ -f "tests/fuzz/$target.dict" ] && dictionary=("-dict=tests/fuzz/$target.dict")
  # The XML parser is slower than linear on some inputs: saved states stay short.
  max_len=4096
  [ "$target" = fuzz_state ] && max_len=1500
  echo "== $target for $seconds s"
  # An input runs in milliseconds: one that takes 10 s is reported as a hang.
  # Leaks are not looked for (JUCE keeps pooled strings for good), so libFuzzer
  # need not run an input again when its allocations outlive it.
  # shellcheck disable=SC2086
  "$build/tests/fuzz/$target" "$corpus" "${seeds[@]}" "${dictionary[@]}" -max_total_time="$seconds" \
    -max_len=$max_len -timeout=10 -detect_leaks=0 -print_final_stats=1 -artifact_prefix="$build/crashes/$target-" ${HALVO_FUZZ_FLAGS:-}
done
