#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The monitor in the Windows host against the emulated board: a native
# quilex-sim (device ID 1) on loopback TCP, reached by Quilex1.dll through
# QUILEX_VHID_TCP, whose standard input follows a command file that the
# Windows driver appends to; then the driver, which starts vexa-winhost and
# works the monitor. Run by run_on_xvfb.sh, which sets the display and Wine.
# Usage: monitor_end_to_end.sh <native build dir> <windows bin dir> <driver.exe>
set -euo pipefail
native=$1
winbin=$2
driver=$3
fail() { echo "FAIL: $*"; exit 1; }
[ -x "$native/bin/quilex-sim" ] || fail "no $native/bin/quilex-sim: build the native tree first"
for f in vexa-winhost.exe Quilex1.dll; do
  [ -f "$winbin/$f" ] || fail "no $winbin/$f"
done

work=$(mktemp -d)
board_pid=""
cleanup() {
  if [ -n "$board_pid" ]; then
    kill "$board_pid" 2>/dev/null || true
    wait "$board_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
# Z: is Wine's drive for the root of this file system.
winpath() { echo "Z:${1//\//\\}"; }

mkdir -m 700 "$work/bus"
: >"$work/board-commands"
echo '<?xml version="1.0"?><profile/>' >"$work/profile.xml"
# tail ends with this script (--pid), and the board with its input.
tail -n +1 -f --pid=$$ "$work/board-commands" |
  "$native/bin/quilex-sim" --id 1 --bus "$work/bus" --tcp 0 >"$work/board.out" 2>&1 &
board_pid=$!
endpoint=""
for _ in $(seq 100); do
  endpoint=$(sed -n 's/^quilex-sim: loopback TCP at //p' "$work/board.out")
  [ -n "$endpoint" ] && break
  sleep 0.05
done
[ -n "$endpoint" ] || { cat "$work/board.out"; fail "the emulated board did not start"; }

status=0
QUILEX_VHID_TCP=$endpoint wine "$driver" "$(winpath "$winbin/vexa-winhost.exe")" \
  "$(winpath "$winbin/Quilex1.dll")" "$(winpath "$work/profile.xml")" \
  "$(winpath "$work/board-commands")" || status=$?
if ((status != 0)); then
  echo "-- the emulated board's output:"
  cat "$work/board.out"
fi
exit $status
