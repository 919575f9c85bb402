#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the Debian source package and every binary package of the commit
# checked out (HEAD) with dpkg-buildpackage, from a clean export of that
# commit, into build-packages/ (or --out DIR).
# Usage: packaging/build.sh [--chroot] [--nocheck] [--host-arch ARCH] [--out DIR]
#   --chroot     build in a clean Debian 12 chroot (packaging/debian-chroot.sh):
#                build-essential and the Build-Depends only, no network
#   --nocheck    no tests (DEB_BUILD_OPTIONS=nocheck, build profile nocheck)
#   --host-arch  a cross build (arm64: scripts/cross-arm64.sh sets it up);
#                the binary packages only (no source package), without tests
# The version: a commit tagged v<version of debian/changelog> is a release and
# builds as that version; any other commit is a development snapshot,
# <version>+git<commit date>.<commit time>.<hash> (UTC), which grows with the
# commit, so a newer snapshot upgrades an older one. The snapshot's changelog
# entry carries the commit's time, which dpkg-buildpackage makes the
# SOURCE_DATE_EPOCH of the build: two builds of one commit are alike.
# QUILEX_JOBS sets the parallel jobs (default: every core).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=$here/build-packages
chroot=no
nocheck=no
host_arch=""
while (($#)); do
  case $1 in
    --chroot) chroot=yes ;;
    --nocheck) nocheck=yes ;;
    --host-arch) host_arch=${2:?--host-arch needs an architecture}; shift ;;
    --out) out=${2:?--out needs a folder}; shift ;;
    *) echo "usage: packaging/build.sh [--chroot] [--nocheck] [--host-arch ARCH] [--out DIR]" >&2; exit 2 ;;
  esac
  shift
done
jobs=${QUILEX_JOBS:-$(nproc)}

git -C "$here" rev-parse --verify -q HEAD >/dev/null || { echo "packaging/build.sh: $here is not a git checkout" >&2; exit 1; }
if [ -n "$(git -C "$here" status --porcelain --untracked-files=no)" ]; then
  echo "packaging/build.sh: the packages are built from the commit HEAD; uncommitted changes are not in them" >&2
fi
version=$("$here/packaging/version.sh" "$here")
changelog_version=$(git -C "$here" show HEAD:debian/changelog | dpkg-parsechangelog -l - -S Version)
snapshot=yes
[ "$version" != "$changelog_version" ] || snapshot=no

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src=$work/quilex-$version
mkdir "$src"
git -C "$here" archive HEAD | tar -x -C "$src"
if [ "$snapshot" = yes ]; then
  # The commit's time, or a second after the entry below it where that is
  # later (an entry written ahead of its commit): a changelog's dates rise.
  committed=$(git -C "$here" log -1 --format=%ct HEAD)
  below=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Timestamp)
  ((committed > below)) || committed=$((below + 1))
  when=$(LC_ALL=C date -u -d "@$committed" '+%a, %d %b %Y %H:%M:%S +0000')
  maintainer=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Maintainer)
  {
    printf 'quilex (%s) unstable; urgency=medium\n\n' "$version"
    printf '  * Development snapshot of commit %s.\n\n' "$(git -C "$here" rev-parse HEAD)"
    printf ' -- %s  %s\n\n' "$maintainer" "$when"
    cat "$src/debian/changelog"
  } >"$work/changelog"
  mv "$work/changelog" "$src/debian/changelog"
fi

options=(-us -uc -j"$jobs")
build_options=${DEB_BUILD_OPTIONS:-}
if [ -n "$host_arch" ]; then
  # A cross build makes the binary packages; its tests run under emulation in
  # scripts/cross-arm64.sh, not here. LinuxCNC's arm64 files are unpacked,
  # not installed, so dpkg cannot see that Build-Depends: -d.
  options+=(-b -d --host-arch "$host_arch" -Pcross,nocheck)
  nocheck=yes
  # The cross compiler by name, as dpkg-architecture and debhelper expect it.
  triplet=$(dpkg-architecture -a"$host_arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)
  export CC=$triplet-gcc CXX=$triplet-g++
elif [ "$nocheck" = yes ]; then
  options+=(-Pnocheck)
fi
if [ "$nocheck" = yes ]; then
  build_options="${build_options:+$build_options }nocheck"
fi

mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -f "$out"/quilex*_*.{deb,dsc,tar.xz,buildinfo,changes,build} "$out"/vexa-sim*_*.deb
log=$out/quilex_${version}_${host_arch:-$(dpkg --print-architecture)}.build
echo "packaging/build.sh: quilex $version$([ "$chroot" = yes ] && echo ", in a clean Debian 12 chroot")$([ "$nocheck" = yes ] && echo ", without tests"); log: $log"
start=$SECONDS
status=0
mkdir "$work/result"
if [ "$chroot" = yes ]; then
  DEB_BUILD_OPTIONS=$build_options "$here/packaging/debian-chroot.sh" run "$src" "$work/result" \
    dpkg-buildpackage "${options[@]}" >"$log" 2>&1 || status=$?
else
  (cd "$src" && DEB_BUILD_OPTIONS=$build_options dpkg-buildpackage "${options[@]}") >"$log" 2>&1 || status=$?
  find "$work" -maxdepth 1 -type f -exec mv {} "$work/result/" \;
fi
if [ "$status" -ne 0 ]; then
  tail -n 150 "$log" >&2
  echo "packaging/build.sh: dpkg-buildpackage failed (exit status $status; the end of the log above)" >&2
  exit 1
fi
find "$work/result" -maxdepth 1 -type f -exec mv {} "$out/" \;
echo "packaging/build.sh: built in $((SECONDS - start)) s:"
(cd "$out" && ls -1 ./*_"$version"_*.deb ./*_"$version"*.changes | sed 's|^\./|  |')
