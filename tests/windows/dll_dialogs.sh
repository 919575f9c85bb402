#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Each DLL holds every dialog template of resources/ with all its controls,
# the About boxes' logo bitmaps (4020 to 4022), and the manifest (id 2) that
# gives its dialogs the version 6 common controls.
# Usage: dll_dialogs.sh WINDRES SOURCE-DIR DLL...
windres=$1
src=$2
shift 2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
for dll in "$@"; do
  name=$(basename "$dll")
  "$windres" -i "$dll" -O rc -o "$out/$name.rc" || { echo "$name: resources not readable"; exit 1; }
  for ui in "$src"/resources/dialog_*.ui; do
    number=$(basename "$ui" .ui | sed 's/dialog_//')
    widgets=$(grep -c '^  <widget class=' "$ui")
    controls=$(awk -v n="$number" '$1 == n && $2 == "DIALOGEX" {on = 1; next}
                                   on && /^END/ {exit}
                                   on && /CONTROL/ {c++}
                                   END {print c + 0}' "$out/$name.rc")
    if [ "$widgets" != "$controls" ]; then
      echo "$name: dialog $number has $controls controls, its template $widgets"
      status=1
    fi
  done
  for logo in 4020 4021 4022; do
    if ! grep -Eq "^$logo (BITMAP|2 /\* RT_BITMAP \*/)" "$out/$name.rc"; then
      echo "$name: no bitmap $logo"
      status=1
    fi
  done
  if ! grep -q '^2 24' "$out/$name.rc" || ! grep -q 'Common-Controls' "$out/$name.rc"; then
    echo "$name: no common-controls manifest"
    status=1
  fi
done
[ $status = 0 ] && echo "PASS"
exit $status
