#!/usr/bin/env bash
# The standalone app with a guitar in its first input only, as a player with
# one cable plugs in: under Xvfb, with JACK on its dummy driver, a mono guitar
# recording is played into the app's first input, its second left silent. With
# the default settings ("input" on "auto", never engaged) the app must give
# back the dry guitar on both outputs, sample for sample.
#
# usage: standalone-mono.sh APP WINDOW_TOOL RECORDING
source "$(dirname "$0")/common.sh"
app=$1
window=$2
recording=$3
here=$(dirname "$0")

[[ -f $recording ]] || skip "the recording $recording is not installed (Debian package sonic-pi-samples)"
[[ $(soxi -c "$recording" 2>/dev/null) == 1 ]] || fail "$recording is not a mono recording"
need jack-play jack-record soxi
need_python
start_display
"$window" manage || fail "could not prepare the display"
rate=$(soxi -r "$recording") || fail "could not read the rate of $recording"
start_jack "$rate"

export HOME="$work/home"
mkdir -p "$HOME/.config"
: >"$work/alsa.conf"
export ALSA_CONFIG_PATH="$work/alsa.conf"
"$python" "$here/settings.py" write "$HOME/.config/HALVO XY.settings" --jack "$rate" || fail "could not write the settings"
"$app" >"$work/app.log" 2>&1 &
app_pid=$!
track "$app_pid"
wait_for 15 has_port "HALVO XY:out_2" || fail "the app opened no JACK ports: $(cat "$work/app.log")"

# Four channels: the player's one twice, as the left and right that dry.py
# compares with, then the app's left and right.
jack-record -n 4 -t 6 "$work/recorded.wav" >"$work/record.log" 2>&1 &
recorder_pid=$!
track "$recorder_pid"
recorder="jack-record-$recorder_pid"
wait_for 5 has_port "$recorder:in_4" || fail "jack-record opened no ports: $(cat "$work/record.log")"
jack_connect "HALVO XY:out_1" "$recorder:in_3" && jack_connect "HALVO XY:out_2" "$recorder:in_4" ||
  fail "could not connect the app to the recorder"

JACK_PLAY_CONNECT_TO="HALVO XY:in_%d" jack-play -n halvo-player -u "$recording" >"$work/play.log" 2>&1 &
player_pid=$!
track "$player_pid"
wait_for 5 has_port "halvo-player:out_1" || fail "jack-play opened no ports: $(cat "$work/play.log")"
jack_connect "halvo-player:out_1" "$recorder:in_1" && jack_connect "halvo-player:out_1" "$recorder:in_2" ||
  fail "could not connect the player to the recorder"
wait_exit "$player_pid" 15 || fail "jack-play did not finish"
wait_exit "$recorder_pid" 15 || fail "jack-record did not finish"
running "$app_pid" || fail "the app died while playing: $(cat "$work/app.log")"
jack_lsp -c "HALVO XY:in_2" | grep -q "halvo-player" && fail "the player reached the app's second input"

"$python" "$here/dry.py" "$work/recorded.wav" || fail "the app's outputs are not the dry guitar on both sides"
echo "PASSED: a guitar in the app's first input only came back dry on both outputs"
