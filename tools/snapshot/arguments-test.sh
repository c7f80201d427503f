#!/usr/bin/env bash
# Bad arguments give the usage message, exit code 2 and no file; good ones
# write a 1040 x 820 PNG, or a PNG of the editor's size at --scale.
set -u
tool=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failed=0

bad() {
  "$tool" "$dir/out.png" "$@" 2>"$dir/err"
  local rc=$?
  if [ "$rc" -ne 2 ] || [ -e "$dir/out.png" ] || ! grep -q '^usage: halvo-snapshot' "$dir/err"; then
    echo "FAIL: $* gave exit $rc (want 2, usage and no file)"
    failed=1
  fi
}

bad --bogus 1
bad --set nosuch=1
bad --set mode=abc
bad --set mode=
bad --set mode
bad --hold soon
bad --hold -1
bad --set
bad --scale 90
bad --scale big
bad --layers 5
bad --layers 1.5
bad --layers -1

"$tool" --set mode=1 2>/dev/null
[ $? -eq 2 ] || { echo "FAIL: a missing OUT.png must exit 2"; failed=1; }

if ! "$tool" "$dir/good.png" --set mode=2 --set bend=7 --layers 3; then
  echo "FAIL: good arguments did not exit 0"
  failed=1
fi
# PNG signature, then the IHDR width and height as big-endian 32-bit numbers.
header=$(od -An -tx1 -N24 "$dir/good.png" | tr -d ' \n')
if [ "${header:0:16}" != "89504e470d0a1a0a" ] || [ "${header:32:16}" != "0000041000000334" ]; then
  echo "FAIL: good.png is not a 1040 x 820 PNG (header $header)"
  failed=1
fi

if ! "$tool" "$dir/small.png" --scale 75; then
  echo "FAIL: --scale 75 did not exit 0"
  failed=1
fi
header=$(od -An -tx1 -N24 "$dir/small.png" | tr -d ' \n')
if [ "${header:32:16}" != "0000030c00000267" ]; then
  echo "FAIL: small.png is not a 780 x 615 PNG (header $header)"
  failed=1
fi

exit $failed
