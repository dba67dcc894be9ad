#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Uninstalling by the install manifest: after `cmake --install` into a clean
# prefix, removing the files that install_manifest.txt lists leaves no file
# behind, and the manifest names nothing outside the prefix.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/InstallSupport.sh"
make_scratch
prefix=$scratch/prefix
manifest=$TOLLISK_BUILD_DIR/install_manifest.txt

rm -f "$manifest"
cmake --install "$TOLLISK_BUILD_DIR" --prefix "$prefix" >"$scratch/install.txt" 2>&1 ||
  fail "cmake --install: $(cat "$scratch/install.txt")"
[ -s "$manifest" ] || fail "no install manifest at $manifest"
cp "$manifest" "$scratch/manifest.txt"

outside=$(grep -v "^$prefix/" "$scratch/manifest.txt")
[ -z "$outside" ] || fail "the manifest lists files outside the prefix: $outside"
(cd "$prefix" && find . \( -type f -o -type l \) | sed "s|^\.|$prefix|" | LC_ALL=C sort) >"$scratch/installed.txt"
LC_ALL=C sort "$scratch/manifest.txt" | diff -u - "$scratch/installed.txt" >"$scratch/diff.txt" ||
  fail "the manifest and the installed files differ (- listed only, + installed only): $(cat "$scratch/diff.txt")"

# The manifest's last line has no line break.
while IFS= read -r path || [ -n "$path" ]; do
  rm -f -- "$path" || fail "cannot remove $path"
done <"$scratch/manifest.txt"
left=$(find "$prefix" ! -type d)
[ -z "$left" ] || fail "left behind after removing the listed files: $left"
# What remains are the folders the installation created, empty.
find "$prefix" -depth -type d -empty -delete
[ ! -e "$prefix" ] || fail "non-empty folders left: $(find "$prefix")"
note "$(wc -l <"$scratch/manifest.txt") files installed and removed, nothing left"
