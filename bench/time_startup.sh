#!/usr/bin/env bash
# Times the program's start-up paths and prints the figures (milliseconds):
#   usage    - a wrong command line: start, show the usage (scripted), end
#   handover - a second start while the first runs: connect, send, end
#   window   - from start until the first instance listens for requests
# usage: bench/time_startup.sh [build-dir] [runs]
set -euo pipefail
build=${1:-build}
runs=${2:-10}
prog=$build/bin/tollisk
[ -x "$prog" ] || { echo "no program at $prog" >&2; exit 1; }

work=$(mktemp -d)
first=""
cleanup() {
  if [ -n "$first" ]; then kill "$first" 2>/dev/null || true; wait "$first" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
chmod 700 "$work"
export QT_QPA_PLATFORM=offscreen TOLLISK_SCRIPTED_DIALOGS=1 XDG_RUNTIME_DIR=$work XDG_CONFIG_HOME=$work/config HOME=$work

now_ms() { date +%s%3N; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

for _ in $(seq "$runs"); do
  t0=$(now_ms); "$prog" /b 2>/dev/null; t1=$(now_ms); echo $((t1 - t0))
done >"$work/usage"
printf 'usage     %s ms (median of %s)\n' "$(median <"$work/usage")" "$runs"

socket="$work/Corvane Tollisk.socket"
for _ in $(seq "$runs"); do
  t0=$(now_ms)
  "$prog" 2>/dev/null & first=$!
  while [ ! -S "$socket" ]; do sleep 0.002; done
  t1=$(now_ms)
  echo $((t1 - t0)) >>"$work/window"
  t0=$(now_ms); "$prog" /a 0 2>/dev/null; t1=$(now_ms)
  echo $((t1 - t0)) >>"$work/handover"
  kill "$first"; wait "$first" 2>/dev/null || true; first=""
  # Ended by a signal, it leaves its socket behind (the next start would take it over).
  rm -f "$socket"
done
printf 'window    %s ms (median of %s)\n' "$(median <"$work/window")" "$runs"
printf 'handover  %s ms (median of %s)\n' "$(median <"$work/handover")" "$runs"
