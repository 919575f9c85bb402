#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The package version grows with the commit (packaging/version.sh): in a
# scratch clone, a later commit has a higher version than an earlier one,
# even when its hash sorts lower; a commit tagged with its changelog's version
# is that release, and the next commit sorts above it again. Every version
# sorts above the old packages' 7.6 and 7.6-1 and above the bound that the
# Breaks/Replaces of quilex-common take (7.6+git~).
# Usage: versions.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
version() { "$here/packaging/version.sh" "$work/clone" "$@"; }
newer() { dpkg --compare-versions "$1" gt "$2" || fail "$1 does not sort above $2"; }

git clone -q --no-local "$here" "$work/clone"
git -C "$work/clone" config user.email test@quilex.invalid
git -C "$work/clone" config user.name test
commit() { GIT_COMMITTER_DATE="$1" git -C "$work/clone" commit -q --allow-empty -m "$1"; }

commit "2030-01-01T10:00:00Z"
first=$(version)
commit "2030-01-01T10:00:01Z"
second=$(version)
commit "2030-01-02T09:00:00Z"
third=$(version)
echo "three commits: $first, $second, $third"
newer "$second" "$first"
newer "$third" "$second"
[[ $first == *+git20300101.100000.* ]] || fail "$first does not carry its commit's date and time"
for old in 7.6 7.6-1 "7.6+git~"; do newer "$first" "$old"; done

release=$(git -C "$work/clone" show HEAD:debian/changelog | dpkg-parsechangelog -l - -S Version)
git -C "$work/clone" tag "v$release"
[ "$(version)" = "$release" ] || fail "the commit tagged v$release has version $(version)"
commit "2030-01-03T09:00:00Z"
newer "$(version)" "$release"
echo "PASS: versions grow with the commit; a tagged commit is its release"
