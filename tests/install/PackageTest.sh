#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package as scripts/package builds it: its control fields, lintian
# without an error, and the program unpacked from it (dpkg-deb -x, no
# installation) recording an MP3, which it can only do by finding its encoder
# module beside itself.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/InstallSupport.sh"
make_scratch
id=$TOLLISK_APP_ID

# The package has a build tree of its own, kept between runs so that a second
# run only rebuilds what changed.
started=$SECONDS
deb=$(TOLLISK_PACKAGE_BUILD_DIR="$TOLLISK_BUILD_DIR/package-test-build" TOLLISK_JOBS=${TOLLISK_JOBS:-4} \
  "$TOLLISK_SOURCE_DIR/scripts/package" "$scratch/out" 2>"$scratch/package.txt") ||
  fail "scripts/package: $(cat "$scratch/package.txt")"
[ -f "$deb" ] || fail "scripts/package named no package: $deb"
note "built $(basename "$deb"), $(stat -c %s "$deb") bytes, in $((SECONDS - started)) s"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tollisk ] || fail "package name $(field Package)"
[ "$(field Version)" = "$TOLLISK_VERSION" ] || fail "package version $(field Version), not $TOLLISK_VERSION"
maintainer='^Tollisk developers <tollisk@[a-z0-9.-]+[.][a-z]+>$'
[[ $(field Maintainer) =~ $maintainer ]] || fail "maintainer $(field Maintainer)"
[ -n "$(field Description)" ] || fail "no description"
# Computed from the libraries the program and its module link.
depends=$(field Depends)
for lib in libc6 libqt6widgets6 libpulse0 libasound2 libmp3lame0 libflac12 libsoxr0; do
  printf '%s\n' "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qx "$lib" || fail "Depends lacks $lib: $depends"
done
note "Depends: $depends"

root=$scratch/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"
{
  echo usr/bin/tollisk
  echo usr/lib/tollisk/libtollisk-encoder.so
  echo "usr/share/applications/$id.desktop"
  echo "usr/share/metainfo/$id.metainfo.xml"
  echo usr/share/man/man1/tollisk.1.gz
  echo usr/lib/systemd/user/tollisk.service
  echo usr/share/tollisk/translations/tollisk_de.qm
  for size in 16 22 24 32 48 64 128 256; do echo "usr/share/icons/hicolor/${size}x$size/apps/$id.png"; done
  echo "usr/share/icons/hicolor/scalable/apps/$id.svg"
  for doc in README.md copyright changelog.gz help; do echo "usr/share/doc/tollisk/$doc"; done
  for page in Welcome.htm Options.htm readme.txt; do echo "usr/share/tollisk/help/$page"; done
} >"$scratch/expected.txt"
expect_files "$root" "$scratch/expected.txt"

# The user unit runs the packaged program without a window (systemctl --user enable --now tollisk).
unit=$root/usr/lib/systemd/user/tollisk.service
grep -qx "ExecStart=/usr/bin/tollisk --headless" "$unit" || fail "the unit's ExecStart: $(grep ExecStart "$unit")"
verify_user_unit "$unit" "$root/usr/bin/tollisk"

# No maintainer scripts: nothing for ldconfig, nothing else to run.
dpkg-deb -I "$deb" >"$scratch/info.txt" || fail "dpkg-deb -I"
if grep -Eq '^ +[0-9]+ bytes, +[0-9]+ lines +\*? *(preinst|postinst|prerm|postrm) ' "$scratch/info.txt"; then
  fail "the package has maintainer scripts: $(cat "$scratch/info.txt")"
fi
for recommended in qt6-wayland qt6-translations-l10n; do
  [[ $(field Recommends) == *"$recommended"* ]] || fail "Recommends lacks $recommended: $(field Recommends)"
done

# lintian's findings are printed in full; an error or a warning fails the test.
lintian --fail-on error,warning --display-info --pedantic "$deb" >"$scratch/lintian.txt" 2>&1
status=$?
sed 's/^/   lintian: /' "$scratch/lintian.txt"
[ "$status" -eq 0 ] || fail "lintian reports errors or warnings (status $status)"
if grep -Eq '^(E|W):' "$scratch/lintian.txt"; then fail "lintian reports errors or warnings"; fi

# Reproducible: the package made again from the same commit, after every
# built file has been touched, is the same to the byte.
sleep 1
find "$TOLLISK_BUILD_DIR/package-test-build/bin" "$TOLLISK_BUILD_DIR/package-test-build/lib" \
  "$TOLLISK_BUILD_DIR/package-test-build/share" -exec touch {} +
again=$(TOLLISK_PACKAGE_BUILD_DIR="$TOLLISK_BUILD_DIR/package-test-build" TOLLISK_JOBS=${TOLLISK_JOBS:-4} \
  "$TOLLISK_SOURCE_DIR/scripts/package" "$scratch/again" 2>"$scratch/package.txt") ||
  fail "scripts/package, a second time: $(cat "$scratch/package.txt")"
first=$(sha256sum <"$deb" | cut -d' ' -f1)
second=$(sha256sum <"$again" | cut -d' ' -f1)
[ "$first" = "$second" ] || fail "two builds of the package differ: $first and $second"
note "two builds, one sha256: $first"

record_one_minute_mp3 "$root/usr/bin/tollisk" "$scratch/run"

# Installed without /usr/share/doc, as dpkg --path-exclude=/usr/share/doc/* leaves
# it on minimal systems: F1 still opens the help.
minimal=$scratch/minimal
mkdir -p "$minimal"
dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$minimal" --exclude='./usr/share/doc/*' || fail "unpacking without the docs"
[ -z "$(ls -A "$minimal/usr/share/doc/tollisk" 2>/dev/null)" ] || fail "the doc folder was not left out"
press_f1_for_help "$minimal/usr/bin/tollisk" "$scratch/f1" "$minimal/usr/share/tollisk/help/Welcome.htm"
note "packaged, checked by lintian, built twice alike, recorded from, and F1 without the doc folder"
