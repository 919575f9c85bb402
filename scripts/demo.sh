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
extra=()
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  extra+=(--headless --passes 300)
fi
exec "$build/bin/vexa-sim" \
  --plugin "$build/bin/Quilex1.so" --plugin "$build/bin/Quilex3.so" \
  --emulate 1 --emulate 3 --animate --profile "$work/profile.xml" --rate 10 \
  --host-state "$here/resources/demo/host-state.json" \
  "${extra[@]}" "$@"
