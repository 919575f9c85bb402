#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Two builds of one commit, in two different folders and at two different
# times, must give byte-identical packages: builds the commit HEAD twice with
# packaging/build.sh (without tests; both at once), with the source at two
# different paths, then compares the sha256 of each package. Where diffoscope
# is installed, it says what differs.
# Usage: reproducible.sh [--chroot] [output dir]
#   --chroot  both builds in the clean Debian 12 chroot (as CI does)
#   the packages of both builds stay in <output dir>/a and <output dir>/b
#   (default: a scratch folder, removed at the end)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
chroot=()
if [ "${1:-}" = "--chroot" ]; then
  chroot=(--chroot)
  shift
fi
if [ -n "${1:-}" ]; then
  mkdir -p "$1"
  work=$(cd "$1" && pwd)
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
fail() { echo "FAIL: $*"; exit 1; }

# Half the cores each; the second build's source lies deeper, under another
# name (the chroot's folder, or the scratch folder build.sh makes on the host).
jobs=$(( $(nproc) > 1 ? $(nproc) / 2 : 1 ))
if ((${#chroot[@]})); then
  "$here/packaging/debian-chroot.sh" ensure "$here" >/dev/null
fi
QUILEX_JOBS=$jobs "$here/packaging/build.sh" "${chroot[@]}" --nocheck --out "$work/a" >"$work/a.log" 2>&1 &
first=$!
QUILEX_JOBS=$jobs QUILEX_CHROOT_BUILD_DIR=/srv/elsewhere/second-build/quilex \
  "$here/packaging/build.sh" "${chroot[@]}" --nocheck --out "$work/b" >"$work/b.log" 2>&1 &
second=$!
status=0
wait "$first" || { cat "$work/a.log"; status=1; }
wait "$second" || { cat "$work/b.log"; status=1; }
((status == 0)) || fail "a build failed"

shopt -s nullglob
debs=("$work"/a/*.deb)
((${#debs[@]})) || fail "the first build made no package"
differ=0
for deb in "${debs[@]}"; do
  name=$(basename "$deb")
  [ -f "$work/b/$name" ] || fail "the second build made no $name"
  one=$(sha256sum <"$deb" | cut -d' ' -f1)
  two=$(sha256sum <"$work/b/$name" | cut -d' ' -f1)
  if [ "$one" = "$two" ]; then
    echo "same  $one  $name"
  else
    echo "DIFF  $name: $one / $two"
    differ=$((differ + 1))
    if command -v diffoscope >/dev/null; then
      diffoscope --text - "$deb" "$work/b/$name" | head -n 80 || true
    fi
  fi
done
[ "$(ls "$work"/b/*.deb | wc -l)" -eq "${#debs[@]}" ] || fail "the builds made different sets of packages"
((differ == 0)) || fail "$differ of ${#debs[@]} packages differ between the two builds"
echo "PASS: ${#debs[@]} packages byte for byte the same in two builds in two folders"
