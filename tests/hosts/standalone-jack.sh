#!/usr/bin/env bash
# The standalone app as a player uses it: under Xvfb, with JACK on its dummy
# driver, a guitar recording is played into the app's inputs while the player's
# own outputs and the app's outputs are recorded side by side. With the default
# settings (never engaged) the app must give back the dry guitar, sample for
# sample. A mono recording goes into the first input only, as a guitar on one
# cable does, and must come back dry on both outputs ("input" on "auto").
# Then the window is closed: the app quits cleanly and its settings file holds
# the state.
#
# usage: standalone-jack.sh APP WINDOW_TOOL RECORDING
source "$(dirname "$0")/common.sh"
app=$1
window=$2
recording=$3
here=$(dirname "$0")

[[ -f $recording ]] || skip "the recording $recording is not installed (Debian package sonic-pi-samples)"
need jack-play jack-record soxi
need_python
start_display
"$window" manage || fail "could not prepare the display"
# The recording's own rate, so that the player does not resample.
rate=$(soxi -r "$recording") || fail "could not read the rate of $recording"
channels=$(soxi -c "$recording") || fail "could not read the channels of $recording"
start_jack "$rate"

export HOME="$work/home"
mkdir -p "$HOME/.config"
settings="$HOME/.config/HALVO XY.settings"
# An empty ALSA configuration: JUCE must use JACK, never a sound card.
: >"$work/alsa.conf"
export ALSA_CONFIG_PATH="$work/alsa.conf"
"$python" "$here/settings.py" write "$settings" --jack "$rate" || fail "could not write $settings"

"$app" >"$work/app.log" 2>&1 &
app_pid=$!
track "$app_pid"
wait_for 15 has_port "HALVO XY:out_2" || fail "the app opened no JACK ports: $(cat "$work/app.log")"

# Four channels: the player's left and right (a mono player's one twice), then
# the app's left and right.
jack-record -n 4 -t 8 "$work/recorded.wav" >"$work/record.log" 2>&1 &
recorder_pid=$!
track "$recorder_pid"
recorder="jack-record-$recorder_pid"
wait_for 5 has_port "$recorder:in_4" || fail "jack-record opened no ports: $(cat "$work/record.log")"
jack_connect "HALVO XY:out_1" "$recorder:in_3" && jack_connect "HALVO XY:out_2" "$recorder:in_4" ||
  fail "could not connect the app to the recorder"

JACK_PLAY_CONNECT_TO="HALVO XY:in_%d" jack-play -n halvo-player -u "$recording" >"$work/play.log" 2>&1 &
player_pid=$!
track "$player_pid"
wait_for 5 has_port "halvo-player:out_$channels" || fail "jack-play opened no ports: $(cat "$work/play.log")"
jack_connect "halvo-player:out_1" "$recorder:in_1" && jack_connect "halvo-player:out_$channels" "$recorder:in_2" ||
  fail "could not connect the player to the recorder"

wait_exit "$player_pid" 15 || fail "jack-play did not finish"
wait_exit "$recorder_pid" 15 || fail "jack-record did not finish"
running "$app_pid" || fail "the app died while playing: $(cat "$work/app.log")"
if ((channels == 1)); then
  jack_lsp -c "HALVO XY:in_2" | grep -q "halvo-player" && fail "the player reached the app's second input"
fi

"$window" close "HALVO XY" || fail "could not close the window"
wait_exit "$app_pid" 10 || fail "the app did not quit within 10 s of closing its window"
((exit_status == 0)) || fail "the app exited with status $exit_status: $(cat "$work/app.log")"
"$python" "$here/settings.py" check "$settings" engage=0 mix=0.7 || fail "the settings file holds no state"

"$python" "$here/dry.py" "$work/recorded.wav" || fail "the app's output is not the dry guitar"
echo "PASSED: the app played the $channels-channel recording back dry on both outputs through JACK, quit cleanly and saved its state"
