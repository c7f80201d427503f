#!/usr/bin/env bash
# Installs what is needed, builds the benchmarks at the plug-ins' Release
# flags and runs them. Extra arguments go to Google Benchmark, for example
#   ./scripts/bench.sh --benchmark_filter=engineSustaining
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DHALVO_BENCH=ON
cmake --build build -j"$(nproc)" --target halvo_bench
exec build/bench/halvo_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true "$@"
