#!/usr/bin/env bash
# Renders an hour (or MINUTES) of randomly played audio through the processor
# and prints resident memory per minute of audio; fails on memory growth, on
# output beyond full scale and on a KILL that does not give the dry signal.
#   scripts/soak.sh [MINUTES]
# The build tree is build unless HALVO_SOAK_BUILD names another one.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${HALVO_SOAK_BUILD:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j"${HALVO_JOBS:-$(nproc)}" --target halvo_soak
exec "$build/tests/halvo_soak" "${1:-60}"
