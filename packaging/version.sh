#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The Debian version of a commit (default HEAD) of the checkout <repo>: a
# commit tagged v<version of its debian/changelog> is a release and has that
# version; any other is a development snapshot,
#   <changelog version without +git...>+git<commit date>.<commit time>.<hash>
# with the commit's date and time in UTC, so that a later commit has a higher
# version (dpkg --compare-versions) and apt upgrades one build to the next.
# Usage: packaging/version.sh <repo> [commit]
set -euo pipefail
repo=${1:?usage: version.sh <repo> [commit]}
commit=${2:-HEAD}
changelog_version=$(git -C "$repo" show "$commit:debian/changelog" | dpkg-parsechangelog -l - -S Version)
if git -C "$repo" describe --exact-match --tags --match "v$changelog_version" "$commit" >/dev/null 2>&1; then
  echo "$changelog_version"
  exit 0
fi
hash=$(git -C "$repo" rev-parse --short=10 "$commit")
stamp=$(TZ=UTC git -C "$repo" log -1 --format=%cd --date=format-local:%Y%m%d.%H%M%S "$commit")
echo "${changelog_version%%+git*}+git$stamp.$hash"
