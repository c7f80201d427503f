#!/usr/bin/env bash
# The standalone app on a machine with no sound card and no audio server: under
# Xvfb it starts, restores the state from its settings file, shows its window,
# keeps running, and when the window is closed it quits cleanly and saves the
# state again.
#
# usage: standalone-starts.sh APP WINDOW_TOOL
source "$(dirname "$0")/common.sh"
app=$1
window=$2
here=$(dirname "$0")

need python3
start_display
"$window" manage || fail "could not prepare the display"

export HOME="$work/home"
mkdir -p "$HOME/.config"
settings="$HOME/.config/HALVO XY.settings"
# A server name nobody runs, and an empty ALSA configuration: the app finds
# neither a JACK server nor a sound card, even on a machine that has them.
export JACK_DEFAULT_SERVER="halvo-none-$$"
export JACK_NO_START_SERVER=1
: >"$work/alsa.conf"
export ALSA_CONFIG_PATH="$work/alsa.conf"

state=(x=0.8 mix=0.2 mode=2 ccTouch=188 latch=1)
python3 "$here/settings.py" write "$settings" "${state[@]}" || fail "could not write $settings"

"$app" >"$work/app.log" 2>&1 &
app_pid=$!
track "$app_pid"

"$window" wait "HALVO XY" || fail "no window titled \"HALVO XY\" appeared: $(cat "$work/app.log")"
sleep 2
running "$app_pid" || fail "the app died after showing its window: $(cat "$work/app.log")"

"$window" close "HALVO XY" || fail "could not close the window"
wait_exit "$app_pid" 10 || fail "the app did not quit within 10 s of closing its window"
((exit_status == 0)) || fail "the app exited with status $exit_status: $(cat "$work/app.log")"

python3 "$here/settings.py" check "$settings" "${state[@]}" engage=0 || fail "the state was not saved back"
echo "PASSED: the app started without audio devices, quit cleanly and kept its state"
