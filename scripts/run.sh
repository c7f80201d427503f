#!/usr/bin/env bash
# Installs what is needed, builds HALVO XY and starts the standalone app.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)" --target Halvo_Standalone
exec "build/Halvo_artefacts/Release/Standalone/HALVO XY" "$@"
