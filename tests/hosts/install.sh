#!/usr/bin/env bash
# `cmake --install` of this build tree, as a user or a packager runs it: into a
# prefix whose path holds the characters a desktop entry must quote, and into
# the user's ~/.local. The app must land in bin/, its icon in the hicolor
# theme, the VST3 and LV2 bundles under lib/ of the prefix (in ~/.vst3 and
# ~/.lv2 for ~/.local), and its desktop entry must be valid and, launched as a
# desktop's menu launches it, run the installed app (which, with no display
# here, says so). A prefix the entry cannot name must install nothing.
#
# usage: install.sh CMAKE BUILD_DIR
source "$(dirname "$0")/common.sh"
cmake=$1
build=$2

need desktop-file-validate gio python3

export HOME="$work/home"
mkdir -p "$HOME"
export XDG_DATA_HOME="$HOME/.local/share"

entry_id=com.teskaudio.halvoxy
odd="$work/a \"quoted\" 'prefix' \$HOME \`here\`"
prefixes=("$odd" "$HOME/.local")
vst3_dirs=("$odd/lib/vst3" "$HOME/.vst3")
lv2_dirs=("$odd/lib/lv2" "$HOME/.lv2")

# Width and height of a PNG, from its header.
png_size() {
  python3 -c 'import struct, sys
data = open(sys.argv[1], "rb").read(24)
print("%dx%d" % struct.unpack(">II", data[16:24]) if data[:8] == b"\x89PNG\r\n\x1a\n" else "not a PNG")' "$1"
}

for i in "${!prefixes[@]}"; do
  prefix=${prefixes[i]}
  "$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    fail "cmake --install into $prefix failed: $(cat "$work/install.log")"

  for file in \
    "$prefix/bin/HALVO XY" \
    "${vst3_dirs[i]}/HALVO XY.vst3/Contents/x86_64-linux/HALVO XY.so" \
    "${lv2_dirs[i]}/HALVO XY.lv2/manifest.ttl" \
    "${lv2_dirs[i]}/HALVO XY.lv2/libHALVO XY.so" \
    "$prefix/share/icons/hicolor/scalable/apps/$entry_id.svg"; do
    [[ -s $file ]] || fail "$prefix: $file was not installed"
  done
  [[ -x "$prefix/bin/HALVO XY" ]] || fail "$prefix: the app is not executable"
  png="$prefix/share/icons/hicolor/256x256/apps/$entry_id.png"
  [[ $(png_size "$png") == 256x256 ]] || fail "$prefix: $png is not a 256 x 256 PNG: $(png_size "$png")"

  entry="$prefix/share/applications/$entry_id.desktop"
  [[ -f $entry ]] || fail "$prefix: no desktop entry $entry"
  # Valid means no error, no warning and no hint.
  if ! desktop-file-validate "$entry" >"$work/validate.log" 2>&1 || [[ -s $work/validate.log ]]; then
    fail "$prefix: the desktop entry is not valid: $(cat "$work/validate.log")"
  fi
  grep -qx "Icon=$entry_id" "$entry" || fail "$prefix: the entry does not name the icon $entry_id"

  : >"$work/launched.log"
  env -u DISPLAY gio launch "$entry" 2>"$work/launched.log" || fail "$prefix: gio could not launch the entry: $(cat "$work/launched.log")"
  wait_for 10 grep -q "no display" "$work/launched.log" ||
    fail "$prefix: launching the entry did not run the installed app: $(cat "$work/launched.log")"
  echo "installed into $prefix: bundles in ${vst3_dirs[i]} and ${lv2_dirs[i]}, a valid entry that starts the app"
done

bad="$work/100% sure"
"$cmake" --install "$build" --prefix "$bad" >"$work/install.log" 2>&1 && fail "the prefix $bad was accepted"
grep -q "per cent sign" "$work/install.log" || fail "no reason given for refusing $bad: $(cat "$work/install.log")"
[[ ! -e $bad ]] || fail "the refused install left files in $bad"
echo "refused $bad, installing nothing"
echo "PASSED: the install puts the app, its entry and icon, and the plug-in bundles in place"
