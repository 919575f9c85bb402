#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The dialog templates in resources/ (.ui, .rc and the manifest) are what
# ui/templates/make_templates.py writes today: a layout changed in one and not
# the other fails here.
# Usage: templates_up_to_date.sh SOURCE-DIR
src=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
python3 "$src/ui/templates/make_templates.py" "$out" >/dev/null || exit 1
status=0
for made in "$out"/*; do
  name=$(basename "$made")
  if ! cmp -s "$made" "$src/resources/$name"; then
    echo "resources/$name differs from what make_templates.py writes:"
    diff "$src/resources/$name" "$made" | head -20
    status=1
  fi
done
exit $status
