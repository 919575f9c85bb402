#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Quilex1.dll and Quilex3.dll in the Windows test host under Wine, each on an
# emulated board reached over loopback TCP (two native quilex-sim, switched
# on through QUILEX_VHID_TCP), against the native modules in vexa-sim on two
# emulated boards of the same IDs, for the same profile and host state. Both
# runs must leave the same host state JSON, the same profile and the same
# wire trace on each board, byte for byte.
# Usage: matches_native.sh <native build dir> <windows bin dir> <wine command...>
set -euo pipefail
native=$1
winbin=$2
wine=("${@:3}")
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
fail() { echo "FAIL: $*"; exit 1; }
for f in vexa-sim quilex-sim Quilex1.so Quilex3.so; do
  [ -f "$native/bin/$f" ] || fail "no $native/bin/$f: build the native tree first"
done
for f in vexa-winhost.exe Quilex1.dll Quilex3.dll; do
  [ -f "$winbin/$f" ] || fail "no $winbin/$f"
done

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
# Z: is Wine's drive for the root of this file system.
winpath() { echo "Z:${1//\//\\}"; }

# name | profile | host state
cases=(
  "texts|$source_dir/tests/cross/two_boards/profile.xml|$source_dir/tests/cross/two_boards/host-state.json"
  "demo|$source_dir/resources/demo/profile.xml|$source_dir/resources/demo/host-state.json"
)
common=(--passes 12 --rate 50)

for row in "${cases[@]}"; do
  IFS='|' read -r name profile state <<<"$row"
  n=$work/$name/native
  w=$work/$name/windows
  mkdir -p "$n/traces" "$w/traces"
  cp "$profile" "$n/profile.xml"
  cp "$profile" "$w/profile.xml"
  # vexa-sim names its own installation folder when the host state names
  # none; both hosts get the same one here.
  if grep -q '"installFolder"' "$state"; then
    cp "$state" "$work/$name/host-state.json"
  else
    sed '1s|{|{"installFolder": "/opt/vexa",|' "$state" >"$work/$name/host-state.json"
  fi
  state=$work/$name/host-state.json

  mkdir -m 700 "$n/bus"
  XDG_RUNTIME_DIR=$n/bus XDG_DATA_HOME=$n/data QT_QPA_PLATFORM=offscreen \
    "$native/bin/vexa-sim" --headless --quiet "${common[@]}" \
    --plugin "$native/bin/Quilex1.so" --plugin "$native/bin/Quilex3.so" --emulate 1 --emulate 3 \
    --profile "$n/profile.xml" --host-state "$state" --state-json "$n/state.json" \
    --trace-dir "$n/traces" >"$n/out.log" 2>&1 ||
    { cat "$n/out.log"; fail "$name: vexa-sim exited with $?"; }

  mkdir -m 700 "$w/bus"
  endpoints=()
  board_pids=()
  for id in 1 3; do
    "$native/bin/quilex-sim" --id "$id" --bus "$w/bus" --tcp 0 --trace "$w/traces/board$id.trace" \
      </dev/null >"$w/sim$id.out" 2>&1 &
    pids+=("$!")
    board_pids+=("$!")
    endpoint=""
    for _ in $(seq 100); do
      endpoint=$(sed -n 's/^quilex-sim: loopback TCP at //p' "$w/sim$id.out")
      [ -n "$endpoint" ] && break
      sleep 0.05
    done
    [ -n "$endpoint" ] || { cat "$w/sim$id.out"; fail "$name: board $id did not start"; }
    endpoints+=("$endpoint")
  done
  QUILEX_VHID_TCP=$(IFS=,; echo "${endpoints[*]}") "${wine[@]}" "$winbin/vexa-winhost.exe" \
    "${common[@]}" --plugin "$(winpath "$winbin/Quilex1.dll")" \
    --plugin "$(winpath "$winbin/Quilex3.dll")" --profile "$(winpath "$w/profile.xml")" \
    --host-state "$(winpath "$state")" --state-json "$(winpath "$w/state.json")" \
    >"$w/out.log" 2>&1 || { cat "$w/out.log"; fail "$name: vexa-winhost exited with $?"; }
  # The boards write their traces as reports come; stopped, nothing more comes.
  for pid in "${board_pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done

  grep -qF '"status": "Quilex IO Device up and running."' "$n/state.json" ||
    fail "$name: the native run did not bring the boards up"
  for board in 1 3; do
    reports=$(wc -l <"$n/traces/board$board.trace")
    ((reports >= 12)) || fail "$name: board $board received $reports reports in the native run"
  done
  for file in state.json profile.xml traces/board1.trace traces/board3.trace; do
    if ! cmp -s "$n/$file" "$w/$file"; then
      diff -u "$n/$file" "$w/$file" | head -n 40
      fail "$name: $file differs between the native and the Windows run"
    fi
  done
  echo "$name: state JSON, profile and both traces alike" \
       "($(wc -l <"$n/traces/board1.trace") and $(wc -l <"$n/traces/board3.trace") reports)"
done
echo "PASS: the Windows DLLs under Wine did what the native modules did"
