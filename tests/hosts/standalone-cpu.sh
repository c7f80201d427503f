#!/usr/bin/env bash
# What the editor costs a player: the CPU time of the standalone app's message
# thread (which runs the editor's timer and paints it) under Xvfb and JACK's
# dummy driver, in three phases of a few seconds each:
#   idle      the window open, nothing played;
#   holding   a guitar recording played into the app with SUSTAIN pressed, so
#             that a note is captured and held while the guitar plays on (a
#             held note must sound once the recording has ended);
#   dragging  the pad dragged round and round while the note is held.
# Each phase must stay within its share of one core. The time is the thread's
# user and system time, which the machine's other work hardly changes.
#
# usage: standalone-cpu.sh APP WINDOW_TOOL RECORDING
source "$(dirname "$0")/common.sh"
app=$1
window=$2
recording=$3
here=$(dirname "$0")

readonly idle_limit=2 holding_limit=5 dragging_limit=10 # per cent of one core
readonly phase_seconds=4

[[ -f $recording ]] || skip "the recording $recording is not installed (Debian package sonic-pi-samples)"
need xdotool jack-play jack-record soxi
need_python
start_display
"$window" manage || fail "could not prepare the display"
rate=$(soxi -r "$recording") || fail "could not read the rate of $recording"
start_jack "$rate"

export HOME="$work/home"
mkdir -p "$HOME/.config"
settings="$HOME/.config/HALVO XY.settings"
: >"$work/alsa.conf"
export ALSA_CONFIG_PATH="$work/alsa.conf"
"$python" "$here/settings.py" write "$settings" --jack "$rate" || fail "could not write $settings"

"$app" >"$work/app.log" 2>&1 &
app_pid=$!
track "$app_pid"
wait_for 15 has_port "HALVO XY:out_2" || fail "the app opened no JACK ports: $(cat "$work/app.log")"
wait_for 15 xdotool search --onlyvisible --name '^HALVO XY$' ||
  fail "no window titled \"HALVO XY\" appeared: $(cat "$work/app.log")"

# The editor's top-left corner on the screen: the window is the editor, a
# border of equal width on every side and the title bar above.
id=$(xdotool search --onlyvisible --name '^HALVO XY$' | head -n 1)
eval "$(xdotool getwindowgeometry --shell "$id")"
border=$(((WIDTH - 1040) / 2))
left=$((X + border))
top=$((Y + HEIGHT - border - 820))

ticks_per_second=$(getconf CLK_TCK)
# The message thread's user and system time so far, in clock ticks: fields 14
# and 15 of its stat line, counted after the command name in parentheses.
thread_ticks() {
  local stat fields
  stat=$(cat "/proc/$app_pid/task/$app_pid/stat") || fail "the app is gone: $(cat "$work/app.log")"
  read -ra fields <<<"${stat##*) }"
  echo $((fields[11] + fields[12]))
}

# Runs a command while measuring, and prints the message thread's share of a
# core over the command's time in per cent, with one decimal.
measure() {
  local before after start end
  before=$(thread_ticks)
  start=$(date +%s%N)
  "$@"
  after=$(thread_ticks)
  end=$(date +%s%N)
  awk -v t=$((after - before)) -v hz="$ticks_per_second" -v ns=$((end - start)) \
    'BEGIN { printf "%.1f", 100 * t / hz / (ns / 1e9) }'
}

within() {
  awk -v v="$1" -v limit="$2" 'BEGIN { exit !(v <= limit) }'
}

# Let the start-up settle: the first paints, the device opening.
sleep 2

idle=$(measure sleep "$phase_seconds")
echo "idle: $idle % of a core (limit $idle_limit %)"

# The app's output is recorded from the start of the playing to a second
# after the recording ends, when only a held note can sound.
length=$(soxi -D "$recording") || fail "could not read the length of $recording"
record_seconds=$(awk -v l="$length" 'BEGIN { printf "%d", l + 1.9 }')
jack-record -n 2 -t "$record_seconds" "$work/held.wav" >"$work/record.log" 2>&1 &
recorder_pid=$!
track "$recorder_pid"
recorder="jack-record-$recorder_pid"
wait_for 5 has_port "$recorder:in_2" || fail "jack-record opened no ports: $(cat "$work/record.log")"
jack_connect "HALVO XY:out_1" "$recorder:in_1" && jack_connect "HALVO XY:out_2" "$recorder:in_2" ||
  fail "could not connect the app to the recorder"
JACK_PLAY_CONNECT_TO="HALVO XY:in_%d" jack-play -n halvo-player -u "$recording" >"$work/play.log" 2>&1 &
player_pid=$!
track "$player_pid"

# SUSTAIN, at (656, 174, 160, 38) in the editor, engages; the first loud
# window is captured.
sleep 0.3
xdotool mousemove $((left + 736)) $((top + 193)) click 1 || fail "could not click SUSTAIN"
sleep 1.5
holding=$(measure sleep "$phase_seconds")
echo "holding: $holding % of a core (limit $holding_limit %)"

wait_exit "$player_pid" 15 || fail "jack-play did not finish"
wait_exit "$recorder_pid" 15 || fail "jack-record did not finish"
running "$app_pid" || fail "the app died: $(cat "$work/app.log")"
"$python" "$here/held.py" "$work/held.wav" || fail "no note was held after the guitar stopped"

# Round the pad's centre, (322, 343) in the editor, 150 by 100 pixels, once
# every two seconds, a move every 20 ms. The press keeps the note engaged.
drag=(mousemove $((left + 472)) $((top + 343)) mousedown 1)
for ((k = 1; k <= phase_seconds * 50; k++)); do
  read -r dx dy < <(awk -v k="$k" 'BEGIN { a = k * 6.283185307 / 100; printf "%d %d", 150 * cos(a), 100 * sin(a) }')
  drag+=(sleep 0.02 mousemove $((left + 322 + dx)) $((top + 343 + dy)))
done
drag+=(mouseup 1)
dragging=$(measure xdotool "${drag[@]}")
echo "dragging: $dragging % of a core (limit $dragging_limit %)"
running "$app_pid" || fail "the app died: $(cat "$work/app.log")"

"$window" close "HALVO XY" || fail "could not close the window"
wait_exit "$app_pid" 10 || fail "the app did not quit within 10 s of closing its window"

within "$idle" "$idle_limit" || fail "idle: $idle % of a core, more than $idle_limit %"
within "$holding" "$holding_limit" || fail "holding: $holding % of a core, more than $holding_limit %"
within "$dragging" "$dragging_limit" || fail "dragging: $dragging % of a core, more than $dragging_limit %"
echo "PASSED: the editor's message thread stayed within $idle_limit % idle, $holding_limit % holding and $dragging_limit % dragging"
