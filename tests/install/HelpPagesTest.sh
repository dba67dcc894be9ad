#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The help pages: valid HTML5 by tidy's checks, every link between them leads to
# a page and an anchor that exist, and the build tree holds the current pages
# where the built program looks for them (bin/../share/tollisk/help).
here=$(cd "$(dirname "$0")" && pwd)
. "$here/InstallSupport.sh"
make_scratch
pages=$TOLLISK_SOURCE_DIR/res/help
built=$TOLLISK_BUILD_DIR/share/tollisk/help

for topic in Welcome.htm Options.htm readme.txt; do
  [ -f "$pages/$topic" ] || fail "no help page $topic"
  cmp -s "$pages/$topic" "$built/$topic" || fail "$built/$topic is not the current $topic"
done

for page in "$pages"/*.htm; do
  name=$(basename "$page")
  tidy -q -e --doctype html5 "$page" >"$scratch/tidy.txt" 2>&1 || fail "tidy finds faults in $name: $(cat "$scratch/tidy.txt")"
  head -n 1 "$page" | grep -qx '<!DOCTYPE html>' || fail "$name does not begin with the HTML5 doctype"
  grep -q '<meta charset="utf-8">' "$page" || fail "$name does not declare its encoding"
  # Every local link: href="Page.htm#anchor", "#anchor" or "readme.txt".
  for link in $(grep -o 'href="[^"]*"' "$page" | cut -d'"' -f2); do
    case $link in
      http:* | https:* | mailto:*) fail "$name links outside the help: $link" ;;
    esac
    target=${link%%#*}
    anchor=${link#"$target"}
    anchor=${anchor#\#}
    [ -n "$target" ] || target=$name
    [ -f "$pages/$target" ] || fail "$name links to a missing page: $link"
    if [ -n "$anchor" ]; then
      grep -q "id=\"$anchor\"" "$pages/$target" || fail "$name links to a missing anchor: $link"
    fi
  done
done
note "help pages valid, links whole, build tree current"
