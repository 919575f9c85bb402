#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# A cross build's installed programs against a native build of the same
# source: the cross build is installed into a scratch root by the install
# rules the Debian packages take their files from, and the installed vexa-sim
# runs both installed modules on two emulated boards under user-mode
# emulation; the native build's programs run the same profile and host state.
# Both runs must leave the same host state JSON, the same profile and the same
# wire trace on each board, byte for byte.
# Usage: matches_native.sh <cmake> <cross build dir> <native build dir> <emulator command...>
set -euo pipefail
cmake=$1
build=$2
native=$3
emulator=("${@:4}")
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

for f in vexa-sim Quilex1.so Quilex3.so; do
  [ -f "$native/bin/$f" ] || fail "no $native/bin/$f: build the native tree first"
done
root=$work/root
if ! DESTDIR=$root "$cmake" --install "$build" --prefix /usr >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  fail "cmake --install"
fi
plugins=$root/usr/lib/vexa/plugins

# name | profile | host state | board inputs
cases=(
  "demo|$source_dir/resources/demo/profile.xml|$source_dir/resources/demo/host-state.json|--board-pins 1:5 --board-encoder 1:2=77 --board-encoder 3:3=-9 --board-analog 3:100,200,300,400"
  "texts|$here/two_boards/profile.xml|$here/two_boards/host-state.json|--board-pins 1:a --board-analog 1:1,512,1023,7 --board-encoder 1:2=-40"
)

# run <dir> <vexa-sim> <module dir> <host state> <board inputs> [emulator...]
run() {
  local dir=$1 host=$2 modules=$3 state=$4 inputs=$5
  shift 5
  mkdir -m 700 "$dir/bus"
  # shellcheck disable=SC2086  # the board inputs are words
  XDG_RUNTIME_DIR=$dir/bus XDG_DATA_HOME=$dir/data QT_QPA_PLATFORM=offscreen \
    "$@" "$host" --headless --quiet --passes 12 --rate 50 \
    --plugin "$modules/Quilex1.so" --plugin "$modules/Quilex3.so" --emulate 1 --emulate 3 \
    --profile "$dir/profile.xml" --host-state "$state" --state-json "$dir/state.json" \
    --trace-dir "$dir/traces" $inputs >"$dir/out.log" 2>&1 ||
    { cat "$dir/out.log"; fail "$host exited with $?"; }
}

for row in "${cases[@]}"; do
  IFS='|' read -r name profile state inputs <<<"$row"
  for side in native arm64; do
    mkdir -p "$work/$name/$side"
    cp "$profile" "$work/$name/$side/profile.xml"
  done
  # vexa-sim names its own installation folder (beside its program) when the
  # host state names none; both hosts get the same one here.
  if ! grep -q '"installFolder"' "$state"; then
    sed '1s|{|{"installFolder": "/opt/vexa",|' "$state" >"$work/$name/host-state.json"
    state=$work/$name/host-state.json
  fi
  run "$work/$name/native" "$native/bin/vexa-sim" "$native/bin" "$state" "$inputs"
  run "$work/$name/arm64" "$root/usr/bin/vexa-sim" "$plugins" "$state" "$inputs" "${emulator[@]}"

  grep -qF '"status": "Quilex IO Device up and running."' "$work/$name/native/state.json" ||
    fail "$name: the native run did not bring the boards up"
  for board in 1 3; do
    reports=$(wc -l <"$work/$name/native/traces/board$board.trace")
    ((reports >= 12)) || fail "$name: board $board received $reports reports in the native run"
  done
  for file in state.json profile.xml traces/board1.trace traces/board3.trace; do
    if ! cmp -s "$work/$name/native/$file" "$work/$name/arm64/$file"; then
      diff -u "$work/$name/native/$file" "$work/$name/arm64/$file" | head -n 40
      fail "$name: $file differs between the native and the emulated run"
    fi
  done
  echo "$name: state JSON, profile and both traces alike" \
       "($(wc -l <"$work/$name/native/traces/board1.trace") and" \
       "$(wc -l <"$work/$name/native/traces/board3.trace") reports)"
done
echo "PASS: the packaged programs under emulation did what the native build did"
