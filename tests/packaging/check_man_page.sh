#!/usr/bin/env bash
# Keeps a manual page in step with its program: every long option the
# program's --help lists is described in the page's OPTIONS section, and that
# section names no option the program does not have.
# Usage: check_man_page.sh <program> <page.1>
set -euo pipefail
program=$1
page=$2

help=$("$program" --help)
long_options() { grep -oE -- '(^|[^[:alnum:]-])--[[:alnum:]][[:alnum:]-]*' | grep -oE -- '--[[:alnum:]-]+' | sort -u; }
in_help=$(long_options <<<"$help")

# The OPTIONS section as plain text: roff's escaped hyphens and font changes
# removed, from its .SH line to the next one.
section=$(sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\f([A-Z][A-Z]//g' -e 's/\\&//g' "$page" |
          awk '/^\.SH/ { on = ($0 ~ /^\.SH +"?OPTIONS"?[[:space:]]*$/); next } on')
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
exit $status
