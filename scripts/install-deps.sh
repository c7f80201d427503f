#!/usr/bin/env bash
# Installs everything HALVO XY needs to build, test and run on Debian or Ubuntu.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # build
  g++ cmake make pkg-config juce-modules-source juce-tools libjack-jackd2-dev
  libflac-dev libvorbis-dev libogg-dev
  # the app's icon, rendered from its SVG
  librsvg2-bin
  # tests, benchmarks, fuzzing and sanitizers
  libgtest-dev libbenchmark-dev clang libclang-rt-14-dev
  # checks against real hosts, audio and the GUI
  xvfb xauth xdotool jackd2 jack-tools jalv lilv-utils ardour sox imagemagick
  # checks of the installed desktop entry
  desktop-file-utils libglib2.0-bin
  # a default sans-serif face for the editor's texts (the editor tests read them in pixels)
  fonts-dejavu-core
  # real guitar recordings (public domain) used by the tests
  sonic-pi-samples
  # numpy and scipy for the offline measurements of the test scripts
  python3-numpy python3-scipy
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${packages[@]}"
