#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# A module whose sockets layer does not start says "Sockets Init Failed" and
# refuses the load: LoadLibrary fails and the host calls nothing of it. The
# shipped module loads, in the same host, without a message.
# Usage: sockets_refused.sh <vexa-winhost.exe> <refusing dll> <shipped dll> <wine command...>
set -euo pipefail
host=$1
refusing=$2
shipped=$3
wine=("${@:4}")
fail() { echo "FAIL: $*"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
"${wine[@]}" "$host" --plugin "$refusing" --profile "Z:${work//\//\\}\\a.xml" \
  --passes 1 >"$work/out" 2>&1 || status=$?
tr -d '\r' <"$work/out" >"$work/log"
cat "$work/log"
((status == 1)) || fail "the host exited with $status, not 1"
grep -q 'the module refused to start (error 1114)' "$work/log" || fail "the load was not refused"
grep -qF 'message "Sockets Init Failed"' "$work/log" || fail "no \"Sockets Init Failed\" message"
[ ! -e "$work/a.xml" ] || fail "the refused module was driven (its profile was written)"

"${wine[@]}" "$host" --plugin "$shipped" --profile "Z:${work//\//\\}\\b.xml" \
  --passes 1 --state-json "Z:${work//\//\\}\\b.json" >"$work/out2" 2>&1 ||
  { cat "$work/out2"; fail "the shipped module did not run"; }
grep -q '"messages": \[$' "$work/b.json" && ! grep -q '"text"' "$work/b.json" ||
  fail "the shipped module showed a message"
echo "PASS"
