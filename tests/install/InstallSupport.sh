# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the install tests (sourced): failing with a message, a temporary
# folder removed at exit, and one automatic MP3 recording by an installed
# program against the tests' sound server.
#
# The tests run with ctest's environment: PULSE_CLIENTCONFIG names the tests'
# sound server, TOLLISK_SOURCE_DIR, TOLLISK_BUILD_DIR, TOLLISK_VERSION and
# TOLLISK_APP_ID describe what was built.

set -uo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

note() { echo "-- $*"; }

# A temporary folder for this test, removed with everything in it at exit.
make_scratch() {
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/tollisk-install-test.XXXXXX") || fail "mktemp"
  trap 'chmod -R u+w "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
}

# expect_files ROOT EXPECTED-LIST-FILE: the files and links under ROOT are exactly those listed.
expect_files() {
  local root=$1 expected=$2
  (cd "$root" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort) >"$scratch/found.txt"
  LC_ALL=C sort "$expected" >"$scratch/expected-sorted.txt"
  if ! diff -u "$scratch/expected-sorted.txt" "$scratch/found.txt" >"$scratch/files.diff"; then
    cat "$scratch/files.diff" >&2
    fail "the files under $root are not the expected ones (- missing, + unexpected)"
  fi
}

# verify_user_unit UNIT PROGRAM: systemd-analyze verify passes on the user
# unit, its ExecStart pointed at PROGRAM (the one just installed or
# unpacked), without a word; where systemd-analyze is missing it is only said.
verify_user_unit() {
  local unit=$1 program=$2
  if ! command -v systemd-analyze >/dev/null; then
    note "no systemd-analyze: the user unit is not verified"
    return
  fi
  mkdir -p "$scratch/unit"
  sed "s#^ExecStart=[^ ]*#ExecStart=$program#" "$unit" >"$scratch/unit/tollisk.service"
  # Warnings (an unknown key, say) leave the status at 0: any output fails too.
  systemd-analyze verify --man=no "$scratch/unit/tollisk.service" >"$scratch/verify.txt" 2>&1 ||
    fail "systemd-analyze verify: $(cat "$scratch/verify.txt")"
  [ ! -s "$scratch/verify.txt" ] || fail "systemd-analyze verify: $(cat "$scratch/verify.txt")"
  note "systemd-analyze verify passes on the user unit"
}

# record_one_minute_mp3 PROGRAM WORKDIR
# Runs `PROGRAM /a 1` with MP3 chosen, in a home, settings, runtime and data
# folder of its own under WORKDIR (nothing of the user's is read or written),
# and checks that it ends by itself with status 0, shows no message box, and
# leaves exactly one automatically named MP3 of one minute of the 440 Hz tone.
# The MP3 can only be written when the program finds its encoder module
# relative to its own folder.
record_one_minute_mp3() {
  local program=$1 work=$2
  [ -x "$program" ] || fail "no program at $program"
  [ -n "${PULSE_CLIENTCONFIG:-}" ] || fail "PULSE_CLIENTCONFIG is not set: run this test through ctest"
  mkdir -p "$work/config/Corvane" "$work/run" "$work/rec" "$work/home" "$work/data" "$work/cache" || fail "mkdir"
  chmod 0700 "$work/run"
  printf '[General]\nRecType=1\nRecordingDirectory=%s\n' "$work/rec" >"$work/config/Corvane/Skyhollow.ini"

  local started=$SECONDS status=0
  env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u WAYLAND_DISPLAY -u XDG_CONFIG_DIRS \
    HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" \
    XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
    QT_QPA_PLATFORM=offscreen TOLLISK_SCRIPTED_DIALOGS=1 \
    timeout -k 5 100 "$program" /a 1 >"$work/out.txt" 2>"$work/err.txt" || status=$?
  note "$program /a 1 ended after $((SECONDS - started)) s with status $status"
  [ "$status" -ne 124 ] || fail "$program /a 1 still ran after 100 s; stderr: $(cat "$work/err.txt")"
  [ "$status" -eq 0 ] || fail "$program /a 1 ended with status $status; stderr: $(cat "$work/err.txt")"
  # The scripted dialogs print every message box as "[caption] text".
  if grep -q '^\[' "$work/err.txt"; then
    fail "$program /a 1 showed a message box: $(grep '^\[' "$work/err.txt")"
  fi

  local files
  files=$(ls -A "$work/rec")
  [ "$(printf '%s\n' "$files" | grep -c .)" -eq 1 ] || fail "expected one recording, found: $files"
  local name='^Tollisk [A-Z][a-z]+day [A-Z][a-z]+ [0-3][0-9] [0-2][0-9]_[0-5][0-9][.]mp3$'
  [[ $files =~ $name ]] || fail "not an automatic MP3 name: $files"
  local mp3=$work/rec/$files
  file -b "$mp3" | grep -q "MPEG ADTS, layer III" || fail "$files is not an MP3 file: $(file -b "$mp3")"

  # The decoded length: a minute, less the block whose arrival stopped it.
  mpg123 -q -w "$work/decoded.wav" "$mp3" 2>"$work/mpg123.txt" || fail "mpg123 cannot decode $files: $(cat "$work/mpg123.txt")"
  local seconds
  seconds=$(sox --i -D "$work/decoded.wav") || fail "sox cannot read the decoded file"
  note "$files: $(stat -c %s "$mp3") bytes, $seconds s decoded"
  awk -v s="$seconds" 'BEGIN { exit !(s >= 59.5 && s <= 60.1) }' || fail "$files holds $seconds s, not about 59.75 s"
  local stat freq
  stat=$(sox "$work/decoded.wav" -n remix 1 trim 5 stat 2>&1)
  freq=$(printf '%s\n' "$stat" | sed -n 's/^Rough[[:space:]]*frequency:[[:space:]]*\([0-9]*\).*/\1/p')
  [ -n "$freq" ] && [ "$freq" -ge 430 ] && [ "$freq" -le 450 ] || fail "$files is not the 440 Hz tone: $stat"
  rm -f "$work/decoded.wav"
}

# press_f1_for_help PROGRAM WORKDIR EXPECTED-PAGE
# Runs PROGRAM on an X display of its own (scripts/x-display, no tray), with an
# xdg-open of the test's first in PATH that records the address it is handed,
# presses F1 in the main window, and checks that the address handed on is
# file://EXPECTED-PAGE and that the page is there. Display and program are
# stopped by their PIDs.
press_f1_for_help() {
  local program=$1 work=$2 page=$3
  [ -x "$program" ] || fail "no program at $program"
  mkdir -p "$work/config/Corvane" "$work/run" "$work/rec" "$work/home" "$work/bin" || fail "mkdir"
  chmod 0700 "$work/run"
  printf '[General]\nRecordingDirectory=%s\n' "$work/rec" >"$work/config/Corvane/Skyhollow.ini"
  printf '#!/bin/sh\nprintf "%%s\\n" "$1" >>"%s"\n' "$work/opened.txt" >"$work/bin/xdg-open"
  chmod +x "$work/bin/xdg-open"
  "$TOLLISK_SOURCE_DIR/scripts/x-display" start "$work/x" notray >/dev/null 2>&1 || fail "scripts/x-display start"
  local display
  display=$(cat "$work/x/display")
  env -u DBUS_SESSION_BUS_ADDRESS -u WAYLAND_DISPLAY -u XDG_CONFIG_DIRS DISPLAY="$display" QT_QPA_PLATFORM=xcb \
    PATH="$work/bin:$PATH" HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" \
    TOLLISK_SCRIPTED_DIALOGS=1 "$program" >"$work/out.txt" 2>"$work/err.txt" &
  local pid=$!
  local window=""
  window=$(DISPLAY=$display timeout 15 xdotool search --sync --onlyvisible --name '^Corvane Tollisk$' 2>/dev/null | head -n 1)
  if [ -n "$window" ]; then
    DISPLAY=$display xdotool windowactivate --sync "$window" key F1 >/dev/null 2>&1
    local i
    for ((i = 0; i < 100; i++)); do
      [ -s "$work/opened.txt" ] && break
      sleep 0.1
    done
  fi
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  "$TOLLISK_SOURCE_DIR/scripts/x-display" stop "$work/x" >/dev/null 2>&1
  [ -n "$window" ] || fail "no main window on the display; stderr: $(cat "$work/err.txt")"
  [ -s "$work/opened.txt" ] || fail "F1 handed nothing to xdg-open; stderr: $(cat "$work/err.txt")"
  local opened
  opened=$(head -n 1 "$work/opened.txt")
  [ "$opened" = "file://$page" ] || fail "F1 opened $opened, not file://$page"
  [ -f "$page" ] || fail "the page F1 opened is missing: $page"
  if grep -q '^\[Help Failed to Launch\]' "$work/err.txt"; then fail "F1 showed the failure box"; fi
  note "F1 opened $opened"
}
