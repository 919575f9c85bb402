#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Starts two emulated boards (device IDs 1 and 3) on a bus folder of their
# own, each also over loopback TCP on a port the system picks, names them in
# QUILEX_VHID_TCP and runs the given command (the Windows test program under
# Wine); the boards are stopped after it.
# Usage: run_with_boards.sh <quilex-sim> <command...>
set -euo pipefail
sim=$1
shift
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$work/bus"
endpoints=()
for id in 1 3; do
  "$sim" --id "$id" --bus "$work/bus" --tcp 0 </dev/null >"$work/sim$id.out" 2>&1 &
  pids+=("$!")
  endpoint=""
  for _ in $(seq 100); do
    endpoint=$(sed -n 's/^quilex-sim: loopback TCP at //p' "$work/sim$id.out")
    [ -n "$endpoint" ] && break
    kill -0 "${pids[-1]}" 2>/dev/null || break
    sleep 0.05
  done
  if [ -z "$endpoint" ]; then
    echo "run_with_boards: the board of ID $id did not start:" >&2
    cat "$work/sim$id.out" >&2
    exit 1
  fi
  endpoints+=("$endpoint")
done
QUILEX_VHID_TCP=$(IFS=,; echo "${endpoints[*]}")
export QUILEX_VHID_TCP
echo "run_with_boards: QUILEX_VHID_TCP=$QUILEX_VHID_TCP"
"$@"
