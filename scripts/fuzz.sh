#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the libFuzzer targets with clang and runs each one over its seed corpus.
# Usage: scripts/fuzz.sh [runs-per-target]
#   With no argument each target runs until stopped (libFuzzer's -runs=-1), so
#   only the first target runs unless QUILEX_FUZZ_SECONDS bounds each by time;
#   CI gives a number of runs (scripts/fuzz.sh 20000).
# A crash or leak found is kept in build-fuzz/crashes/<target>/ (libFuzzer
# names the file); the working copies of the corpora are removed at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:--1}
if ! [[ $runs =~ ^(-1|[0-9]+)$ ]] || (($# > 1)); then
  echo "usage: scripts/fuzz.sh [runs-per-target]  (a number of runs, or -1 for until stopped)" >&2
  exit 2
fi
build=$here/build-fuzz
CC=clang CXX=clang++ "$here/scripts/setup.sh" "$build" -DQUILEX_FUZZ=ON -DQUILEX_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
shopt -s nullglob
for bin in "$build"/bin/fuzz_*; do
  name=$(basename "$bin")
  corpus=$here/tests/fuzz/corpus/${name#fuzz_}
  mkdir -p "$work/$name" "$build/crashes/$name"
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work/$name"/
  # A profile nested past the store's depth limit needs about 7 KB.
  case $name in
    fuzz_profile) max_len=16384 ;;
    *) max_len=4096 ;;
  esac
  args=(-runs="$runs" -max_len=$max_len)
  [ -n "${QUILEX_FUZZ_SECONDS:-}" ] && args=(-max_total_time="$QUILEX_FUZZ_SECONDS" -max_len=$max_len)
  args+=(-artifact_prefix="$build/crashes/$name/")
  echo "fuzz: $name ${args[*]}"
  "$bin" "${args[@]}" "$work/$name"
done
