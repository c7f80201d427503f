#!/usr/bin/env bash
# Installs what is needed, builds HALVO XY with its tests and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"

# Reliability checks. The short fuzz and the test suite under AddressSanitizer
# and UndefinedBehaviorSanitizer share one clang tree, so JUCE is compiled for
# them once; the concurrency test runs under ThreadSanitizer in its own tree.
export HALVO_JOBS="$jobs"
HALVO_FUZZ_BUILD=build-fuzz bash scripts/fuzz.sh 20
HALVO_SANITIZE_BUILD=build-fuzz bash scripts/sanitize.sh address,undefined
bash scripts/sanitize.sh thread

# The whole suite last, so that its summary closes the run.
ctest --test-dir build --output-on-failure -j"$jobs"
