#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The tree's formatting (clang-format, .clang-format) and clang-tidy on the
# core (.clang-tidy); any deviation or finding fails, with the file and line.
# Needs a configured build folder for the compile commands.
# Usage: scripts/lint.sh [build-dir]    (fix the format: clang-format -i FILE)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
cd "$here"
status=0

# Every C++ source the tree tracks (all of them when not in git).
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t sources < <(git ls-files '*.h' '*.cpp')
else
  mapfile -t sources < <(find . -path './build*' -prune -o \( -name '*.h' -o -name '*.cpp' \) -print)
fi
echo "lint: clang-format on ${#sources[@]} files"
if ! clang-format --dry-run --Werror "${sources[@]}"; then
  echo "lint: the files above are not formatted (clang-format -i FILE)" >&2
  status=1
fi

if [ ! -f "$build/compile_commands.json" ]; then
  echo "lint: no $build/compile_commands.json: configure first (scripts/setup.sh $build)" >&2
  exit 1
fi
mapfile -t core < <(printf '%s\n' "${sources[@]}" | grep -E '^(\./)?(settings|device|engine|host_api)/[^/]+\.cpp$')
echo "lint: clang-tidy on ${#core[@]} core files"
if ! run-clang-tidy -quiet -p "$build" -j "${QUILEX_JOBS:-$(nproc)}" "${core[@]/#/$here/}" >"$build/clang-tidy.log" 2>&1; then
  grep -E '(warning|error):' "$build/clang-tidy.log" | sed 's/\x1b\[[0-9;]*m//g' >&2 || cat "$build/clang-tidy.log" >&2
  echo "lint: clang-tidy findings above (all of its output: $build/clang-tidy.log)" >&2
  status=1
fi
[ "$status" -eq 0 ] && echo "lint: clean"
exit "$status"
