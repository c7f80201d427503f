#!/usr/bin/env bash
# The standalone app started where there is no X display, as over ssh without
# X forwarding or on a server: with DISPLAY unset, and with DISPLAY naming a
# display that no server serves, it must say so in one line on standard error
# and exit with status 1, without touching the audio devices.
#
# usage: standalone-no-display.sh APP
source "$(dirname "$0")/common.sh"
app=$1

expected="HALVO XY: no display: set DISPLAY, or use the plug-ins or halvo-render"

export HOME="$work/home"
mkdir -p "$HOME"
export JACK_DEFAULT_SERVER="halvo-none-$$"
export JACK_NO_START_SERVER=1
: >"$work/alsa.conf"
export ALSA_CONFIG_PATH="$work/alsa.conf"
# A crash leaves no core file behind.
ulimit -c 0

# A display number that nothing serves: Xvfb, in the other checks too, takes
# the lowest free one.
absent=4000
while [[ -e /tmp/.X11-unix/X$absent || -e /tmp/.X$absent-lock ]]; do
  absent=$((absent + 1))
done

for display in "" ":$absent"; do
  if [[ -z $display ]]; then
    what="DISPLAY unset"
    env -u DISPLAY timeout 20 "$app" >"$work/out.log" 2>"$work/err.log"
  else
    what="DISPLAY=$display (no server)"
    DISPLAY=$display timeout 20 "$app" >"$work/out.log" 2>"$work/err.log"
  fi
  status=$?
  ((status == 1)) || fail "$what: the app exited with status $status, not 1: $(cat "$work/err.log")"
  [[ $(cat "$work/err.log") == "$expected" ]] ||
    fail "$what: standard error is not the one line \"$expected\" but: $(cat "$work/err.log")"
  [[ ! -s $work/out.log ]] || fail "$what: the app wrote to standard output: $(cat "$work/out.log")"
  echo "$what: status 1, \"$(cat "$work/err.log")\""
done
echo "PASSED: without a display the app says so and exits with status 1"
