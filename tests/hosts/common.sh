# Shared by the scripted host checks (sourced, not run): skipping with a reason,
# a private X display on Xvfb, a private JACK server on the dummy driver, and
# cleaning up every process a check started, also when it fails.
#
# Nothing here touches the caller's display or sound card: the checks only ever
# talk to the Xvfb and the JACK server they start themselves.

set -uo pipefail

readonly skip_code=77
work=$(mktemp -d "${TMPDIR:-/tmp}/halvo-host.XXXXXX")
started=()

# Ends the started processes one at a time, last started first, each given two
# seconds to quit on SIGTERM before SIGKILL: clients leave JACK before the
# server stops, so that it removes its shared memory and semaphores.
cleanup() {
  local i pid tries
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do
    pid=${started[i]}
    kill "$pid" 2>/dev/null || continue
    tries=20
    while ((tries-- > 0)) && running "$pid"; do
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

skip() {
  echo "SKIPPED: $*"
  exit "$skip_code"
}

fail() {
  echo "FAILED: $*"
  exit 1
}

# Skips unless every named program is installed.
need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
  done
}

# Remembers a background process so that cleanup ends it.
track() {
  started+=("$1")
}

# Forgets a process that has been waited for: its id may be reused.
forget() {
  local kept=() pid
  for pid in "${started[@]}"; do
    [[ $pid == "$1" ]] || kept+=("$pid")
  done
  started=("${kept[@]}")
}

# Polls a command until it succeeds, for at most the given number of seconds.
wait_for() {
  local seconds=$1
  shift
  local tries=$((seconds * 10))
  while ((tries-- > 0)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# Succeeds while a background process of this shell runs. An ended process
# stays a zombie until it is waited for, so its state is read from /proc.
running() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [[ $stat != Z* ]]
}

# Waits at most the given number of seconds for a background process of this
# shell to end, and leaves its exit status in exit_status.
wait_exit() {
  local pid=$1
  local tries=$(($2 * 10))
  while ((tries-- > 0)); do
    if ! running "$pid"; then
      wait "$pid"
      exit_status=$?
      forget "$pid"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# Starts Xvfb on the first free display and points DISPLAY at it. -noreset
# keeps the server's atoms when the last client disconnects.
start_display() {
  need Xvfb
  Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1280x1024x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  track $!
  wait_for 10 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  export DISPLAY=":$(cat "$work/display")"
}

# Starts a JACK server with a name of its own on the dummy driver (no sound
# card; it runs in real time on the system clock) and points clients at it.
# JACK_NO_START_SERVER keeps clients from starting another server.
start_jack() {
  local rate=$1
  need jackd jack_lsp jack_connect
  export JACK_DEFAULT_SERVER="halvo-$$-$RANDOM"
  export JACK_NO_START_SERVER=1
  jackd -n "$JACK_DEFAULT_SERVER" --no-realtime --sync -d dummy -r "$rate" -p 256 >"$work/jackd.log" 2>&1 &
  track $!
  wait_for 10 jack_lsp || fail "jackd did not start: $(cat "$work/jackd.log")"
}

# Succeeds when the JACK port exists.
has_port() {
  jack_lsp | grep -qxF "$1"
}

# Numpy and scipy for the measurements come with Debian's own python3.
need_python() {
  python=/usr/bin/python3
  "$python" -c 'import numpy, scipy' 2>/dev/null || skip "$python with numpy and scipy is not installed"
}
