#!/usr/bin/env bash
# The editor's size in the standalone app: a saved state that keeps 75 % or
# 200 % opens a window of that size (the window's frame the same as at 100 %);
# at 75 % the window fits a 1366 x 768 screen with its title bar. When the
# window is closed, the app saves the size back with its state.
#
# usage: standalone-scale.sh APP WINDOW_TOOL [PICTURES]
# With PICTURES, a folder, a screenshot of each window is written there.
source "$(dirname "$0")/common.sh"
app=$1
window=$2
pictures=${3:-}
here=$(dirname "$0")

need python3 xdotool
[[ -z $pictures ]] || need import
start_display
"$window" manage || fail "could not prepare the display"

export HOME="$work/home"
mkdir -p "$HOME/.config"
settings="$HOME/.config/HALVO XY.settings"
# No sound card and no JACK: the editor's size does not depend on audio.
: >"$work/alsa.conf"
export ALSA_CONFIG_PATH="$work/alsa.conf"

# Opens the app with a state that keeps the given size, notes the window's
# width and height in window_width and window_height, and closes it.
window_size() {
  local id WINDOW X Y WIDTH HEIGHT SCREEN
  python3 "$here/settings.py" write "$settings" --property editorScale="$1" mix=0.3 ||
    fail "could not write $settings"
  "$app" >"$work/app.log" 2>&1 &
  app_pid=$!
  track "$app_pid"
  wait_for 15 xdotool search --onlyvisible --name '^HALVO XY$' ||
    fail "no window titled \"HALVO XY\" appeared: $(cat "$work/app.log")"
  sleep 1
  id=$(xdotool search --onlyvisible --name '^HALVO XY$' | head -n 1)
  eval "$(xdotool getwindowgeometry --shell "$id")"
  if [[ -n $pictures ]]; then
    import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" "$pictures/standalone-$1.png" ||
      fail "could not take a screenshot"
  fi
  "$window" close "HALVO XY" || fail "could not close the window"
  wait_exit "$app_pid" 10 || fail "the app did not quit within 10 s of closing its window"
  ((exit_status == 0)) || fail "the app exited with status $exit_status: $(cat "$work/app.log")"
  python3 "$here/settings.py" check "$settings" --property editorScale="$1" mix=0.3 >/dev/null ||
    fail "the size $1 was not saved back with the state"
  window_width=$WIDTH
  window_height=$HEIGHT
}

window_size 1
width=$window_width
height=$window_height
frame_width=$((width - 1040))
frame_height=$((height - 820))
echo "100 %: window $width x $height (frame $frame_width x $frame_height)"

for scale in 0.75 2; do
  window_size "$scale"
  width=$window_width
  height=$window_height
  editor_width=$((width - frame_width))
  editor_height=$((height - frame_height))
  echo "$scale: window $width x $height, editor $editor_width x $editor_height"
  expected=$(awk -v s="$scale" 'BEGIN { printf "%d %d", 1040 * s, 820 * s }')
  [[ "$editor_width $editor_height" == "$expected" ]] ||
    fail "at $scale the editor is $editor_width x $editor_height, not $expected"
  if [[ $scale == 0.75 ]]; then
    ((width <= 1366 && height <= 768)) || fail "at 75 % the window ($width x $height) does not fit 1366 x 768"
  fi
done
echo "PASSED: the app opened at 75 % and 200 % as its state kept them, and saved the size back"
