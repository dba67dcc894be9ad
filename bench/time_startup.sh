#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times the program's start-up paths and prints the figures (milliseconds):
#   usage    - a wrong command line: start, show the usage (scripted), end
#   handover - a second start while the first runs: connect, send, end
#   window   - from start until the first instance listens for requests
# usage: bench/time_startup.sh [build-dir] [runs]
# Runs against a private sound server of its own; every wait is bounded and
# everything it starts is stopped by PID.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-10}
prog=$build/bin/tollisk
[ -x "$prog" ] || { echo "no program at $prog" >&2; exit 1; }

work=$(mktemp -d)
first=""
alive() {
  kill -0 "$1" 2>/dev/null || return 1
  [ "$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)" != Z ]
}
stop_first() {
  local i
  [ -n "$first" ] || return 0
  kill "$first" 2>/dev/null || true
  for ((i = 0; i < 50; i++)); do alive "$first" || break; sleep 0.1; done
  alive "$first" && kill -KILL "$first" 2>/dev/null
  wait "$first" 2>/dev/null || true
  first=""
}
cleanup() {
  stop_first
  "$root/scripts/pulse-server" stop "$work/pulse" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
chmod 700 "$work"
"$root/scripts/pulse-server" start "$work/pulse" >/dev/null || { echo "the sound server did not start" >&2; exit 1; }
export PULSE_CLIENTCONFIG=$work/pulse/client.conf
export QT_QPA_PLATFORM=offscreen TOLLISK_SCRIPTED_DIALOGS=1 XDG_RUNTIME_DIR=$work XDG_CONFIG_HOME=$work/config HOME=$work

now_ms() { date +%s%3N; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

for _ in $(seq "$runs"); do
  t0=$(now_ms)
  timeout 10 "$prog" /b 2>"$work/usage.err" || { echo "the usage ended with status $?:" >&2; cat "$work/usage.err" >&2; exit 1; }
  t1=$(now_ms); echo $((t1 - t0))
done >"$work/usage"
printf 'usage     %s ms (median of %s)\n' "$(median <"$work/usage")" "$runs"

socket="$work/Corvane Tollisk.socket"
for _ in $(seq "$runs"); do
  t0=$(now_ms)
  "$prog" 2>"$work/first.err" & first=$!
  # At most 10 s for the window to listen.
  for ((i = 0; i < 5000; i++)); do
    [ -S "$socket" ] && break
    alive "$first" || break
    sleep 0.002
  done
  [ -S "$socket" ] || { echo "the program did not listen for requests within 10 s:" >&2; cat "$work/first.err" >&2; exit 1; }
  t1=$(now_ms)
  echo $((t1 - t0)) >>"$work/window"
  t0=$(now_ms)
  # A failure says why: the figures of a run that failed would mean nothing.
  timeout 10 "$prog" /a 0 2>"$work/handover.err" || {
    echo "the hand-over ended with status $?:" >&2; cat "$work/handover.err" "$work/first.err" >&2; exit 1
  }
  t1=$(now_ms)
  echo $((t1 - t0)) >>"$work/handover"
  stop_first
  # Ended by a signal, it leaves its socket behind (the next start would take it over).
  rm -f "$socket"
done
printf 'window    %s ms (median of %s)\n' "$(median <"$work/window")" "$runs"
printf 'handover  %s ms (median of %s)\n' "$(median <"$work/handover")" "$runs"
