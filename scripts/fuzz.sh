#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one over its seed corpus.
# Usage: scripts/fuzz.sh [runs-per-target]   (default: 0 = until stopped, per target;
#        set QUILEX_FUZZ_SECONDS to bound each target by time instead)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-0}
build=$here/build-fuzz
CC=clang CXX=clang++ "$here/scripts/setup.sh" "$build" -DQUILEX_FUZZ=ON -DQUILEX_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
shopt -s nullglob
for bin in "$build"/bin/fuzz_*; do
  name=$(basename "$bin")
  corpus=$here/tests/fuzz/corpus/${name#fuzz_}
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
  args=(-runs="$runs" -max_len=4096)
  [ -n "${QUILEX_FUZZ_SECONDS:-}" ] && args=(-max_total_time="$QUILEX_FUZZ_SECONDS" -max_len=4096)
  echo "fuzz: $name ${args[*]}"
  "$bin" "${args[@]}" "$work"
  rm -rf "$work"
done
