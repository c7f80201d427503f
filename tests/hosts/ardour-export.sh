#!/usr/bin/env bash
# The LV2 build in Ardour, driven by Ardour's headless Lua session tool on
# its own dummy backend: a saved session with one stereo track is loaded, the
# plug-in is inserted on the track, the session is exported twice, saved and
# closed; then the saved session is loaded and exported once more. Ardour must
# exit normally every time, and the exports must hold the signal the plug-in
# passed: the second 12 dB below the first, as Ardour set the plug-in's output
# gain between them, and the third as the second, as Ardour restored the
# plug-in's state. Then the same on a mono track, whose one input Ardour
# hands the plug-in's stereo input as a live left side and a silent right
# side: the plug-in's "auto" input takes it as mono, and the export has the
# guitar on both sides, at the same level.
#
# A run is two Ardour processes. A few runs are the default; more make a
# stress test to run by hand (a run takes about 6 s), e.g. 200 runs:
#
#     tests/hosts/ardour-export.sh "build/Halvo_artefacts/Release/LV2/HALVO XY.lv2" \
#       https://teskaudio.com/plugins/halvo-xy 200
#
# usage: ardour-export.sh LV2_BUNDLE PLUGIN_URI [RUNS]
source "$(dirname "$0")/common.sh"
bundle=$1
uri=$2
runs=${3:-3}
here=$(dirname "$0")

need ardour7-lua sox soxi
# JUCE's plug-in message thread opens the X display DISPLAY names (":0" when
# it names none), also in a host without windows: it gets one of its own.
start_display

export HOME="$work/home"
mkdir -p "$HOME" "$work/lv2"
ln -s "$bundle" "$work/lv2/halvo-xy.lv2"
export LV2_PATH="$work/lv2"
export HALVO_SESSION="$work/session" HALVO_PLUGIN="$uri" HALVO_EXPORT="$work/export"

# Runs a Lua script in Ardour for at most a minute; fails unless it exits
# with status 0. Heap corruption shows as an abort (status 134).
run_ardour() {
  local script=$1 what=$2 pid
  ardour7-lua "$here/$script" >"$work/ardour.log" 2>&1 &
  pid=$!
  track "$pid"
  wait_exit "$pid" 60 || fail "Ardour did not finish $what within 60 s: $(tail -5 "$work/ardour.log")"
  if ((exit_status > 128)); then
    fail "Ardour died of SIG$(kill -l $((exit_status - 128))) in $what: $(tail -5 "$work/ardour.log")"
  fi
  ((exit_status == 0)) || fail "Ardour exited with status $exit_status in $what: $(tail -5 "$work/ardour.log")"
}

# The RMS level of a WAV file in dB from 0.25 s on, once the gain has
# settled: over the samples of both channels (the power of the two, which a
# mix of them would not keep: the dummy backend's two inputs are unrelated
# signals), or over one channel.
level() {
  local channel=()
  (($# > 1)) && channel=(remix "$2")
  sox "$1" -n trim 0.25 "${channel[@]}" stat 2>&1 |
    awk '$1 == "RMS" && $2 == "amplitude:" { printf "%.2f\n", ($3 > 0) ? 20 * log($3) / log(10) : -999 }'
}

run_ardour ardour-session.lua "making the session"

for ((run = 1; run <= runs; run++)); do
  what="run $run of $runs"
  rm -rf "$HALVO_EXPORT"
  run_ardour ardour-export.lua "$what"
  grep -qx "inserted HALVO XY" "$work/ardour.log" || fail "Ardour did not insert the plug-in in $what: $(tail -5 "$work/ardour.log")"
  run_ardour ardour-reload.lua "the saved session of $what"
  for take in take1 take2 take3; do
    file="$HALVO_EXPORT/$take.wav"
    [[ -f $file ]] || fail "$what wrote no $take.wav"
    [[ $(soxi -s "$file") == 96000 && $(soxi -c "$file") == 2 ]] ||
      fail "$take.wav of $what is not 2 s of stereo at 48 kHz"
  done
  first=$(level "$HALVO_EXPORT/take1.wav")
  second=$(level "$HALVO_EXPORT/take2.wav")
  third=$(level "$HALVO_EXPORT/take3.wav")
  awk -v a="$first" 'BEGIN { exit !(a > -40) }' || fail "the first export of $what is silent ($first dB)"
  awk -v a="$first" -v b="$second" 'BEGIN { d = b - a + 12; exit !(d > -0.5 && d < 0.5) }' ||
    fail "in $what the output gain of -12 dB changed the export from $first dB to $second dB"
  awk -v b="$second" -v c="$third" 'BEGIN { d = c - b; exit !(d > -0.5 && d < 0.5) }' ||
    fail "the saved session of $what exported at $third dB, not at the saved gain's $second dB"
done

rm -rf "$HALVO_SESSION" "$HALVO_EXPORT"
HALVO_TRACK_INPUTS=1 run_ardour ardour-session.lua "making the mono session"
run_ardour ardour-export.lua "the mono track"
left=$(level "$HALVO_EXPORT/take1.wav" 1)
right=$(level "$HALVO_EXPORT/take1.wav" 2)
awk -v l="$left" -v r="$right" 'BEGIN { exit !(l > -40 && r - l > -1 && r - l < 1) }' ||
  fail "on a mono track the guitar came out at $left dB left and $right dB right"

echo "PASSED: in each of $runs runs Ardour loaded the session, exported it twice through the plug-in," \
  "saved it, loaded it again and exported it; the last exports were at $first, $second and $third dB;" \
  "on a mono track the export was at $left dB left and $right dB right"
