#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The whole system on a machine without hardware: the host stand-in with both
# plug-in modules, each bound to its own emulated board (device IDs 1 and 3).
# Headless (a moving picture in the terminal) when there is no display.
# Builds only the programs (no test tools needed) into build-demo/, apart
# from the test build in build/.
# Usage: scripts/demo.sh [extra vexa-sim options, e.g. --passes 100]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build-demo
"$here/scripts/setup.sh" --no-tests "$build"
profile=${QUILEX_DEMO_PROFILE:-$here/resources/demo/profile.xml}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$profile" "$work/profile.xml"
# A private bus folder, so the demo's boards do not meet other emulated boards.
export XDG_RUNTIME_DIR=$work
# The demo's own choices, each left out when the command line gives it
# (vexa-sim takes a single option once).
given() {
  local a
  for a in "${user[@]}"; do [[ $a == "$1" || $a == "$1="* ]] && return 0; done
  return 1
}
user=("$@")
defaults=()
given --profile || defaults+=(--profile "$work/profile.xml")
given --rate || defaults+=(--rate 10)
given --host-state || defaults+=(--host-state "$here/resources/demo/host-state.json")
given --animate || defaults+=(--animate)
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  given --headless || given --gui || defaults+=(--headless)
  given --passes || defaults+=(--passes 300)
fi
# Not exec: the script stays to remove its folder when vexa-sim ends. A
# signal to the script goes on to vexa-sim, which stops its plug-ins and exits.
"$build/bin/vexa-sim" \
  --plugin "$build/bin/Quilex1.so" --plugin "$build/bin/Quilex3.so" --emulate 1 --emulate 3 \
  "${defaults[@]}" "$@" &
child=$!
trap 'kill -TERM "$child" 2>/dev/null || true' INT TERM HUP
status=0
wait "$child" || status=$?
# A trap ends the wait early; the program's own status comes with the next.
while kill -0 "$child" 2>/dev/null; do
  status=0
  wait "$child" || status=$?
done
exit "$status"
