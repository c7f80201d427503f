#!/usr/bin/env bash
# The editors of the VST3 and the LV2 in JUCE's own hosts, on an X display of
# their own: JUCE's LV2 host embeds the plug-in's window in its own, which it
# cannot do without one (the VST3 half also runs headless in halvo_host_tests).
#
# usage: hosted-editors.sh HOST_TESTS WINDOW_TOOL
source "$(dirname "$0")/common.sh"
host_tests=$1
window=$2

start_display
"$window" manage || fail "could not prepare the display"
export HALVO_MANAGED_DISPLAY=$DISPLAY
"$host_tests" --gtest_filter='*Editor*' >"$work/host.log" 2>&1
status=$?
cat "$work/host.log"
((status == 0)) || fail "the hosted editors' checks failed"
grep -q '\[  SKIPPED \]' "$work/host.log" && fail "a hosted editor's check was skipped although a display runs"
echo "PASSED: the VST3 and LV2 editors open at the size their state keeps and take the host's scale"
