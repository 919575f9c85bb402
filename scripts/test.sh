#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Sets up, builds (warnings are errors) and runs the whole test suite.
# Usage: scripts/test.sh [build-dir] [extra cmake args...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
shift || true
# Every test group is built, or configure fails: setup.sh installs what they need.
"$here/scripts/setup.sh" "$build" -DBUILD_TESTING=ON -DQUILEX_WERROR=ON -DQUILEX_REQUIRE_ALL_PARTS=ON "$@"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
cd "$build" && ctest --output-on-failure -j"${QUILEX_JOBS:-$(nproc)}" --timeout 300
