#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# A measured run of the host's update rate against a misbehaving emulated
# board: vexa-sim drives Quilex1 at 50 Hz for a number of passes while
# quilex-sim, one second in, receives a command that makes it misbehave
# ("stall": it stops reading; "flood 5": unrequested acks every 5 ms). Prints
# the wall time of the passes beside the time the rate asks for.
# Usage: scripts/measure-board-faults.sh [bin-dir] [passes] [board command]
#   defaults: build/bin, 250, stall
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$here/build/bin}
passes=${2:-250}
command=${3:-stall}
rate=50

dir=$(mktemp -d /tmp/quilex-measure-XXXXXX)
chmod 700 "$dir"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
# A private bus, so that no other board or host takes part.
export XDG_RUNTIME_DIR=$dir

mkfifo "$dir/board-input"
"$bin/quilex-sim" --id 1 <"$dir/board-input" >"$dir/board.log" 2>&1 &
pids+=($!)
exec 3>"$dir/board-input"
sleep 0.3

(sleep 1; echo "$command" >&3) &
pids+=($!)
# A host held by the board would never finish: it is stopped after twenty
# times the time the rate asks (and half a minute).
limit=$((passes / rate * 20 + 30))
start=$(date +%s.%N)
status=0
timeout -s KILL "$limit" "$bin/vexa-sim" --headless --quiet --plugin "$bin/Quilex1.so" \
  --profile "$dir/profile.xml" --rate "$rate" --passes "$passes" >"$dir/host.log" 2>&1 || status=$?
end=$(date +%s.%N)
if ((status != 0)); then echo "vexa-sim did not finish (status $status, stopped after $limit s)"; fi
echo state >&3
sleep 0.2
exec 3>&-

awk -v s="$start" -v e="$end" -v n="$passes" -v r="$rate" -v c="$command" 'BEGIN {
  printf "board \"%s\" 1 s in: %d passes at %d Hz took %.2f s (the rate asks %.2f s)\n",
         c, n, r, e - s, n / r }'
grep -E '^commands' "$dir/board.log" | sed 's/^/board received: /' || true
