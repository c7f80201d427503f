#!/usr/bin/env bash
# MIDI through a real LV2 host: jalv loads the LV2 build under JACK's dummy
# driver with touch assigned to note 60 (middle C), and JACK MIDI notes are
# played into it with jack_midiseq. A note that is not assigned must leave the
# effect alone; middle C must engage it, and its release must release it.
#
# What the plug-in does is read from jalv itself: with a UI (the generic GTK
# one, under Xvfb) and --dump, jalv prints every patch:Set the plug-in sends,
# among them each change of "engage" (Sustain / Touch) that MIDI makes.
#
# usage: jalv-midi.sh LV2_BUNDLE PLUGIN_URI
source "$(dirname "$0")/common.sh"
bundle=$1
uri=$2

need jalv.gtk3 jack_midiseq stdbuf
start_display
start_jack 48000

# jalv finds plug-ins on LV2_PATH; this one holds only the bundle under test.
mkdir -p "$work/lv2"
ln -s "$bundle" "$work/lv2/halvo-xy.lv2"
export LV2_PATH="$work/lv2"
export HOME="$work/home"
mkdir -p "$HOME"
# No accessibility bus for GTK to look for.
export NO_AT_BRIDGE=1

# jalv names a property control after its URI: ":ccTouch" becomes
# "halvo_xy_ccTouch". 188 is note 60 in the controller-assignment encoding.
# Line buffering lets the log be read while jalv runs.
stdbuf -oL -eL jalv.gtk3 --generic-ui --dump --jack-name=halvo-jalv --exact-jack-name \
  --control=halvo_xy_ccTouch=188 "$uri" >"$work/jalv.log" 2>&1 &
track $!
wait_for 15 has_port "halvo-jalv:in" || fail "jalv did not load the plug-in: $(tail -20 "$work/jalv.log")"
grep -q "halvo_xy_ccTouch = 188" "$work/jalv.log" || fail "jalv did not set ccTouch: $(tail -20 "$work/jalv.log")"

# The values of "engage" the plug-in has reported so far, one per line.
engage_values() {
  awk -v property="<$uri:engage>" '
    /^## / { fromPlugin = ($0 ~ /Plugin => UI/) }
    fromPlugin && $1 == "patch:property" { wanted = ($2 == property) }
    fromPlugin && wanted && $1 == "patch:value" { split($2, v, "\""); print v[2] + 0; wanted = 0 }
  ' "$work/jalv.log"
}

# Plays a one-second loop of one note, held for half a second, for a while.
play_note() {
  local note=$1 seconds=$2 pid
  jack_midiseq halvo-keys 48000 0 "$note" 24000 >>"$work/midiseq.log" 2>&1 &
  pid=$!
  track "$pid"
  wait_for 5 has_port "halvo-keys:out" || fail "jack_midiseq did not start: $(cat "$work/midiseq.log")"
  jack_connect halvo-keys:out halvo-jalv:in || fail "could not connect the notes to jalv"
  sleep "$seconds"
  kill "$pid"
  wait "$pid" 2>/dev/null
  forget "$pid"
  wait_for 5 bash -c '! jack_lsp | grep -q "^halvo-keys:"'
}

play_note 62 1.5
engage_values | grep -qx 1 && fail "note 62, which is not assigned, engaged the effect"

play_note 60 2.5
values=$(engage_values | tr '\n' ' ')
echo "engage as the plug-in reported it: $values"
engage_values | grep -qx 1 || fail "middle C did not engage the effect"
engage_values | awk '$1 == 1 { on = 1 } on && $1 == 0 { released = 1 } END { exit !released }' ||
  fail "releasing middle C did not release the effect"
echo "PASSED: in jalv, the assigned note engaged the effect and its release released it"
