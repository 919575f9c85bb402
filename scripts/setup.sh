#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs what the build needs from Debian's packages (when missing), then
# configures and builds.
# Usage: scripts/setup.sh [--no-tests] [build-dir] [extra cmake args...]
#   --no-tests  install only what the programs need and configure with
#               BUILD_TESTING=OFF (the demo does this); by default the test
#               tools are installed too and the tests are built.
# QUILEX_JOBS sets the build's parallel jobs (default: every core).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
with_tests=ON
if [ "${1:-}" = "--no-tests" ]; then
  with_tests=OFF
  shift
fi
build=${1:-$here/build}
shift || true

# One list per purpose; a part that needs more adds its own list here and
# to the choice below.
# What the plug-in modules, vexa-sim and quilex-sim need to build and run.
program_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev fonts-dejavu-core
  libpugixml-dev libudev-dev
)
# What quilex-hal, the LinuxCNC component, needs to build and run: LinuxCNC's
# userspace HAL (headers, library, and halrun, which also runs its tests), and
# LinuxCNC itself (linuxcnc, milltask, iocontrol, halui), which the tests run
# on the example machine.
hal_packages=(
  linuxcnc-uspace linuxcnc-uspace-dev
)
# What the tests, benchmarks and fuzz targets need besides (and the formatter);
# strace counts the system calls of the component's period in the
# measurements (tests/bench/measure_hal_*).
test_packages=(
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  umockdev libumockdev-dev gir1.2-umockdev-1.0 libglib2.0-dev
  clang libclang-rt-14-dev clang-format clang-tidy
  desktop-file-utils python3 strace
)
# What building and checking the Debian packages needs: dpkg-buildpackage
# with debhelper, mmdebstrap for the clean build chroot, lintian,
# hardening-check (devscripts), appstreamcli, diffoscope for a build that is
# not reproducible (packaging/build.sh, tests/packaging, CI).
packaging_packages=(
  dpkg-dev debhelper file lintian mmdebstrap devscripts appstream diffoscope-minimal
)

# The demo (--no-tests) needs no LinuxCNC: quilex-hal is built there only when
# LinuxCNC is installed already; the test build installs it and tests it.
packages=("${program_packages[@]}")
if [ "$with_tests" = ON ]; then
  packages+=("${hal_packages[@]}" "${test_packages[@]}" "${packaging_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  # apt's progress goes to a log that is shown only when something fails.
  log=$(mktemp)
  # sudo resets the environment, so the variable goes to apt-get through env.
  # Another apt run on the machine holds dpkg's lock for a while: wait for it.
  if ! { $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq &&
         $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 \
           install -y -qq --no-install-recommends \
           "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "setup: installing the packages failed (apt's output above)" >&2
    exit 1
  fi
  rm -f "$log"
fi

# NOTICE hides CMake's routine checks but keeps its warnings and the summary
# of what this configuration builds and leaves out.
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_TESTING="$with_tests" "$@" --log-level=NOTICE
cmake --build "$build" -j"${QUILEX_JOBS:-$(nproc)}"
