#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# resources/dialogs.rc compiles with the Windows build's resource compiler,
# and what it compiled holds every dialog template and the manifest.
# Usage: resources_compile.sh WINDRES SOURCE-DIR
windres=$1
src=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$windres" -I "$src/resources" "$src/resources/dialogs.rc" -O res -o "$out/dialogs.res" || exit 1
"$windres" -i "$out/dialogs.res" -O rc -o "$out/back.rc" || exit 1
status=0
for ui in "$src"/resources/dialog_*.ui; do
  number=$(basename "$ui" .ui | sed 's/dialog_//')
  if ! grep -q "^$number DIALOGEX" "$out/back.rc"; then
    echo "no dialog $number in the compiled resources"
    status=1
  fi
  # as many controls compiled as the template has widgets
  widgets=$(grep -c '^  <widget class=' "$ui")
  controls=$(awk -v n="$number" '$1 == n && $2 == "DIALOGEX" {on = 1; next}
                                 on && /^END/ {exit}
                                 on && /CONTROL/ {c++}
                                 END {print c + 0}' "$out/back.rc")
  if [ "$widgets" != "$controls" ]; then
    echo "dialog $number: $controls controls compiled, the template has $widgets"
    status=1
  fi
done
if ! grep -q '^2 24' "$out/back.rc" || ! grep -q 'Common-Controls' "$out/back.rc"; then
  echo "no manifest in the compiled resources"
  status=1
fi
exit $status
