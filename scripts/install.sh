#!/usr/bin/env bash
# Installs what is needed, builds HALVO XY and installs it for the current
# user: the app and halvo-render in ~/.local/bin, the app's entry in the
# desktop's menu, the plug-ins in ~/.vst3 and ~/.lv2.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)" --target Halvo_Standalone Halvo_VST3 Halvo_LV2 halvo-render HalvoIcon
cmake --install build --prefix "$HOME/.local"
