#!/usr/bin/env bash
# The standalone app keeps the session when it is stopped by a signal instead
# of its close button. Under Xvfb and JACK's dummy driver a click on the
# editor's LATCH switch must reach the settings file a few seconds later while
# the app still runs, so that even a kill -9 loses at most those seconds. Then,
# for SIGTERM (a service manager), SIGHUP (a logout, a closed terminal) and
# SIGINT (Ctrl-C), a click made just before the signal must be in the file
# once the app has quit, with status 0, through its normal shutdown.
#
# usage: standalone-session.sh APP WINDOW_TOOL
source "$(dirname "$0")/common.sh"
app=$1
window=$2
here=$(dirname "$0")

need python3 xdotool
start_display
"$window" manage || fail "could not prepare the display"
start_jack 48000

export HOME="$work/home"
mkdir -p "$HOME/.config"
settings="$HOME/.config/HALVO XY.settings"
: >"$work/alsa.conf"
export ALSA_CONFIG_PATH="$work/alsa.conf"
python3 "$here/settings.py" write "$settings" --jack 48000 mix=0.3 latch=0 || fail "could not write $settings"

start_app() {
  "$app" >"$work/app.log" 2>&1 &
  app_pid=$!
  track "$app_pid"
  wait_for 15 xdotool search --onlyvisible --name '^HALVO XY$' ||
    fail "no window titled \"HALVO XY\" appeared: $(cat "$work/app.log")"
  wait_for 10 window_settled || fail "the window kept moving or resizing"
}

# The window manager may still place or size a window that has just appeared:
# a click is aimed only once its geometry has held for half a second.
window_settled() {
  local id before after
  id=$(xdotool search --onlyvisible --name '^HALVO XY$' | head -n 1)
  before=$(xdotool getwindowgeometry --shell "$id")
  sleep 0.5
  after=$(xdotool getwindowgeometry --shell "$id")
  [[ -n $before && $before == "$after" ]]
}

# Clicks the middle of the LATCH switch, at (652, 222, 100, 24) in the editor.
# The editor fills the window but for a border of equal width on every side
# and the title bar above it.
click_latch() {
  local id WINDOW X Y WIDTH HEIGHT SCREEN border top
  id=$(xdotool search --onlyvisible --name '^HALVO XY$' | head -n 1)
  eval "$(xdotool getwindowgeometry --shell "$id")"
  border=$(((WIDTH - 1040) / 2))
  top=$((Y + HEIGHT - border - 820))
  xdotool mousemove $((X + border + 702)) $((top + 234)) click 1 || fail "could not click LATCH"
}

has_state() {
  python3 "$here/settings.py" check "$settings" mix=0.3 "$@"
}

start_app
click_latch
wait_for 8 has_state latch=1 || fail "LATCH was not saved within 8 s of the click: $(has_state latch=1 2>&1)"
running "$app_pid" || fail "the app died: $(cat "$work/app.log")"
echo "saved while running: latch=1"

latch=1
for signal in TERM HUP INT; do
  running "$app_pid" || start_app
  click_latch
  latch=$((1 - latch))
  # Time for the app to take the click; the timed save would come seconds later.
  sleep 0.5
  kill -s "$signal" "$app_pid"
  wait_exit "$app_pid" 10 || fail "SIG$signal: the app did not quit within 10 s"
  ((exit_status == 0)) || fail "SIG$signal: the app exited with status $exit_status: $(cat "$work/app.log")"
  has_state latch=$latch || fail "SIG$signal: the click before the signal was not saved"
  echo "SIG$signal: quit with status 0 and saved latch=$latch"
done
echo "PASSED: the app saved the session while running and on SIGTERM, SIGHUP and SIGINT"
