#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# `cmake --install` into a temporary prefix: the files a desktop expects, each
# valid for its own checker, and the installed program recording an MP3 from
# there, which it can only do by finding its encoder module beside itself.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/InstallSupport.sh"
make_scratch
prefix=$scratch/prefix
id=$TOLLISK_APP_ID

cmake --install "$TOLLISK_BUILD_DIR" --prefix "$prefix" >"$scratch/install.txt" 2>&1 ||
  fail "cmake --install: $(cat "$scratch/install.txt")"

{
  echo bin/tollisk
  echo lib/tollisk/libtollisk-encoder.so
  echo "share/applications/$id.desktop"
  echo "share/metainfo/$id.metainfo.xml"
  echo share/man/man1/tollisk.1
  echo lib/systemd/user/tollisk.service
  echo share/tollisk/translations/tollisk_de.qm
  for size in 16 22 24 32 48 64 128 256; do echo "share/icons/hicolor/${size}x$size/apps/$id.png"; done
  echo "share/icons/hicolor/scalable/apps/$id.svg"
  for doc in README.md copyright help; do echo "share/doc/tollisk/$doc"; done
  for page in Welcome.htm Options.htm readme.txt; do echo "share/tollisk/help/$page"; done
} >"$scratch/expected.txt"
expect_files "$prefix" "$scratch/expected.txt"
note "file list: $(wc -l <"$scratch/expected.txt") files"

# The user unit runs the program without a window. It names the program where
# the build's prefix puts it; verified here against the one just installed.
unit=$prefix/lib/systemd/user/tollisk.service
grep -qx "ExecStart=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$TOLLISK_BUILD_DIR/CMakeCache.txt")/bin/tollisk --headless" "$unit" ||
  fail "the unit's ExecStart is not the installed program with --headless: $(grep ExecStart "$unit")"
verify_user_unit "$unit" "$prefix/bin/tollisk"

share=$prefix/share
desktop=$share/applications/$id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"
grep -qx "Icon=$id" "$desktop" || fail "the desktop entry does not name the icon $id"
# The actions a user binds to a shortcut, with the commands they run.
for action in "Record until the automatic stop=tollisk /a 1440" "Save what was just heard=tollisk /s" "Show window=tollisk"; do
  awk -v name="Name=${action%%=*}" -v exec="Exec=${action#*=}" '
    /^\[Desktop Action / { group = 1; named = 0; next }
    /^\[/ { group = 0 }
    group && $0 == name { named = 1 }
    group && named && $0 == exec { found = 1 }
    END { exit !found }' "$desktop" || fail "no desktop action \"${action%%=*}\" running \"${action#*=}\""
done

metainfo=$share/metainfo/$id.metainfo.xml
appstreamcli validate --no-net "$metainfo" >"$scratch/appstream.txt" 2>&1 ||
  fail "appstreamcli validate: $(cat "$scratch/appstream.txt")"
grep -q "<id>$id</id>" "$metainfo" || fail "the metadata's id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "the metadata does not launch $id.desktop"
# The newest release entry is this version's.
newest=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n 1 | cut -d'"' -f2)
[ "$newest" = "$TOLLISK_VERSION" ] || fail "the newest release in the metadata is $newest, the program is $TOLLISK_VERSION"

# Each icon is the size its folder says.
for size in 16 22 24 32 48 64 128 256; do
  file -b "$share/icons/hicolor/${size}x$size/apps/$id.png" | grep -q "PNG image data, $size x $size," ||
    fail "icon ${size}x$size is $(file -b "$share/icons/hicolor/${size}x$size/apps/$id.png")"
done
grep -q '<svg ' "$share/icons/hicolor/scalable/apps/$id.svg" || fail "the scalable icon is no SVG"

# The manual page renders without a warning.
MANWIDTH=80 man --warnings -l "$share/man/man1/tollisk.1" >"$scratch/man.txt" 2>"$scratch/man-warnings.txt" ||
  fail "man -l tollisk.1 failed"
[ ! -s "$scratch/man-warnings.txt" ] || fail "man -l tollisk.1 warns: $(cat "$scratch/man-warnings.txt")"
for heading in SYNOPSIS FILES ENVIRONMENT "EXIT STATUS"; do
  grep -q "^$heading" "$scratch/man.txt" || fail "the manual page has no $heading section"
done
grep -q TOLLISK_DIAG "$scratch/man.txt" || fail "the manual page does not name TOLLISK_DIAG"

record_one_minute_mp3 "$prefix/bin/tollisk" "$scratch/run"
note "installed into a prefix, validated, and recorded from there"
