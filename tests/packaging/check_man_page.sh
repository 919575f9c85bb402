#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Keeps a manual page in step with its program: every long option the
# program's --help lists is described in the page's OPTIONS section, and that
# section names no option the program does not have. A page with a COMMANDS
# section (quilex-sim's standard input) is held to the commands --help lists
# under its "Commands" heading in the same way.
# Usage: check_man_page.sh <program> <page.1>
set -euo pipefail
program=$1
page=$2

help=$("$program" --help)
long_options() { grep -oE -- '(^|[^[:alnum:]-])--[[:alnum:]][[:alnum:]-]*' | grep -oE -- '--[[:alnum:]-]+' | sort -u; }
in_help=$(long_options <<<"$help")

# A section of the page as plain text: roff's escaped hyphens and font changes
# removed, from its .SH line to the next one.
page_section() {
  sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\f([A-Z][A-Z]//g' -e 's/\\&//g' "$page" |
    awk -v name="$1" '/^\.SH/ { on = ($0 ~ "^\\.SH +\"?" name "\"?[[:space:]]*$"); next } on'
}
section=$(page_section OPTIONS)
if [ -z "$section" ]; then
  echo "$page: no OPTIONS section"
  exit 1
fi
in_page=$(long_options <<<"$section")

status=0
if [ -z "$in_help" ]; then
  echo "$program --help lists no long option"
  status=1
fi
missing=$(comm -23 <(echo "$in_help") <(echo "$in_page"))
extra=$(comm -13 <(echo "$in_help") <(echo "$in_page"))
if [ -n "$missing" ]; then
  echo "$page: OPTIONS does not describe what $program --help lists:" $missing
  status=1
fi
if [ -n "$extra" ]; then
  echo "$page: OPTIONS describes what $program --help does not list:" $extra
  status=1
fi

commands=$(page_section COMMANDS)
if [ -n "$commands" ]; then
  # --help: the first word of each entry under the "Commands" heading; the
  # page: the first word of each .TP tag line.
  in_help=$(awk '/^Commands/ { on = 1; next } on && /^$/ { on = 0 } on && /^  [[:alpha:]]/ { print $1 }' <<<"$help" | sort -u)
  in_page=$(awk 'tag { sub(/^\.B[IR]? +/, ""); gsub(/"/, ""); print $1 } { tag = /^\.TP/ }' <<<"$commands" | sort -u)
  missing=$(comm -23 <(echo "$in_help") <(echo "$in_page"))
  extra=$(comm -13 <(echo "$in_help") <(echo "$in_page"))
  if [ -z "$in_help" ]; then
    echo "$page has COMMANDS, but $program --help lists none under a \"Commands\" heading"
    status=1
  fi
  if [ -n "$missing" ]; then
    echo "$page: COMMANDS does not describe what $program --help lists:" $missing
    status=1
  fi
  if [ -n "$extra" ]; then
    echo "$page: COMMANDS describes what $program --help does not list:" $extra
    status=1
  fi
fi
exit $status
