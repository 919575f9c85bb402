#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the project for arm64 (a Raspberry Pi 4 or 5 with Debian 12) on this
# x86-64 Debian 12 machine with Debian's own cross compiler and the arm64
# libraries through multiarch, runs the test suite on the arm64 binaries under
# qemu-user, builds the arm64 Debian packages, checks them with lintian and
# compares the packaged programs under emulation with a native run.
# Usage: scripts/cross-arm64.sh [--build-only] [build-dir] [extra cmake args...]
#   --build-only  set up and build (warnings are errors), nothing after.
#   build-dir     default build-arm64/; the native build compared with is
#                 QUILEX_NATIVE_BUILD (default build/), built first if missing.
# QUILEX_JOBS sets the parallel jobs of the build and the tests (default: the
# cores, at most 8).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_only=no
if [ "${1:-}" = "--build-only" ]; then
  build_only=yes
  shift
fi
build=${1:-$here/build-arm64}
shift || true
build=$(mkdir -p "$build" && cd "$build" && pwd)
native=${QUILEX_NATIVE_BUILD:-$here/build}
jobs=${QUILEX_JOBS:-$(($(nproc) < 8 ? $(nproc) : 8))}
# Each step says how long the one before it took.
step_name=""
step_start=$SECONDS
step() {
  if [ -n "$step_name" ]; then echo "cross-arm64: $step_name took $((SECONDS - step_start)) s"; fi
  step_name=$*
  step_start=$SECONDS
  [ -n "$step_name" ] && echo "== cross-arm64: $step_name"
  return 0
}

# One list per purpose, as in setup.sh. Tools that run on this machine:
host_packages=(
  build-essential cmake ninja-build pkg-config
  g++-aarch64-linux-gnu qemu-user-static
  # moc, uic and rcc, and the CMake files that the cross build finds them by
  qt6-base-dev-tools qt6-base-dev
  dpkg-dev file lintian desktop-file-utils
  # FuzzedDataProvider.h, the one header the fuzz replay test takes from it
  libclang-rt-14-dev
)
# What the arm64 programs build against and run with (every one Multi-Arch:
# same, so it installs beside the amd64 one). qt6-base-dev:arm64 brings Qt's
# arm64 libraries and CMake files; moc, uic and rcc stay the amd64 ones above.
target_packages=(
  qt6-base-dev:arm64 qt6-qpa-plugins:arm64 libgl-dev:arm64
  libpugixml-dev:arm64 libudev-dev:arm64
  # aarch64-linux-gnu-pkg-config, which the package build's CMake is given
  pkg-config:arm64
)
# The test frameworks for arm64.
target_test_packages=(
  libgtest-dev:arm64 libgmock-dev:arm64 libbenchmark-dev:arm64
)
# LinuxCNC's packages have no Multi-Arch field, so their arm64 build cannot be
# installed beside the amd64 one: they are unpacked into a folder of the build
# tree (the HAL header and library, for linking only).
unpacked_packages=(linuxcnc-uspace-dev:arm64 linuxcnc-uspace:arm64)

step "set-up"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
# Other builds may be installing at the same time: wait for dpkg's lock.
apt_get() { $sudo apt-get -o DPkg::Lock::Timeout=600 "$@"; }
log=$(mktemp)
trap 'rm -f "$log"' EXIT
quietly() {
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    echo "cross-arm64: '$*' failed (its output above)" >&2
    exit 1
  fi
}
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  echo "cross-arm64: adding the arm64 architecture to dpkg"
  $sudo dpkg --add-architecture arm64
  quietly apt_get update -qq
fi
packages=("${host_packages[@]}" "${target_packages[@]}" "${target_test_packages[@]}")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "cross-arm64: installing ${missing[*]}"
  quietly apt_get update -qq
  # Multi-Arch: same packages must have one version on both architectures, so
  # apt may upgrade an installed amd64 library to the arm64 one's version.
  quietly $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 \
    install -y -qq --no-install-recommends "${missing[@]}"
fi

sysroot=$build/arm64-sysroot
want=$(apt-cache policy linuxcnc-uspace:arm64 | sed -n 's/^ *Candidate: //p')
if [ -n "$want" ] && [ "$want" != "(none)" ]; then
  if [ "$(cat "$sysroot/.version" 2>/dev/null)" != "$want" ]; then
    echo "cross-arm64: unpacking LinuxCNC $want for arm64 into $sysroot"
    rm -rf "$sysroot"
    mkdir -p "$sysroot/debs"
    # apt downloads as its own user; the folder must be open to it.
    chmod 777 "$sysroot/debs"
    (cd "$sysroot/debs" && quietly apt-get download "${unpacked_packages[@]}")
    for deb in "$sysroot"/debs/*.deb; do dpkg-deb -x "$deb" "$sysroot"; done
    # The runtime package's shlibs file, where dpkg-shlibdeps reads the
    # dependency that the packaged component gets on linuxcnc-uspace.
    mkdir -p "$sysroot/DEBIAN"
    dpkg-deb --ctrl-tarfile "$sysroot"/debs/linuxcnc-uspace_*.deb | tar -xO ./shlibs >"$sysroot/DEBIAN/shlibs"
    rm -rf "$sysroot/debs"
    echo "$want" >"$sysroot/.version"
  fi
else
  echo "cross-arm64: no arm64 LinuxCNC in the package lists: quilex-hal is left out"
fi

compare=()
if [ "$build_only" = no ]; then
  if [ ! -x "$native/bin/vexa-sim" ]; then
    step "native build to compare with ($native)"
    "$here/scripts/setup.sh" --no-tests "$native"
  else
    cmake --build "$native" -j"$jobs" --target vexa-sim Quilex1 Quilex3 quilex-sim
  fi
  compare=(-DQUILEX_NATIVE_BUILD_DIR="$(cd "$native" && pwd)")
fi

step "configure and build ($build)"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-aarch64.cmake" \
  -DQUILEX_ARM64_SYSROOT="$sysroot" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
  -DQUILEX_WERROR=ON "${compare[@]}" "$@" --log-level=NOTICE
cmake --build "$build" -j"$jobs"
if [ "$build_only" = yes ]; then
  step ""
  exit 0
fi

# Tests that cannot run under user-mode emulation, each with the reason. The
# configure summary above names the tests that are not built here at all.
left_out=(
  "ModuleTest.UpdatesAndTheReceiveTimerRunWhileTheDialogIsOpen|the dialog's first paint, translated on first use by the emulator, outlasts the test's 300 ms window"
)
step "test suite under emulation"
echo "Left out under emulation:"
exclude=""
for row in "${left_out[@]}"; do
  echo "  ${row%%|*}: ${row#*|}"
  exclude+="${exclude:+|}${row%%|*}"
done
echo "Skips itself under emulation: test_ui_qt's helpWithoutProgramDoesNothingVisible" \
     "(qemu-user runs posix_spawn's child as a plain fork, so a failed exec is not reported)."
echo "Not built for arm64 (see the summary above): test_platform_hidraw (umockdev has no" \
     "Multi-Arch field, so no arm64 build installs here) and test_hal_component (halrun is amd64)."
# A failure is a failure, with one exception: the tests named here give the
# code under test a fixed time, which the emulator, translating that code on
# first use while the other emulated tests load the machine, sometimes
# outlasts. Such a test, and only such a one, is run again on its own, up to
# twice, and each retry is printed; a fault that does not depend on timing
# fails all three runs. A row: <test name, as a regex>|<why its time is short>.
timing_tests=(
  "test_ui_screens_.*|its keyboard walk starts 100 ms after the dialog opens, and under load the emulated dialog has no focus widget yet"
  "VhidTest\\.NamesInOtherLetterCaseAreOtherBoards|it gives each of two emulated boards 1 s to answer the ID query, which a loaded machine's emulated board thread once outlasted"
  "ConcurrentSave\\.EverySectionAndTheHostDataSurviveEverySave|a save waits at most 1.5 s for the profile's lock, and three emulated savers of a 100 KB profile on a loaded machine once held it longer (17 of 900 saves failed; none lost a section)"
)
status=0
(cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs" --timeout 300 \
  -E "^($exclude)\$") || status=$?
if ((status != 0)); then
  failed_log=$build/Testing/Temporary/LastTestsFailed.log
  [ -s "$failed_log" ] || { echo "cross-arm64: the suite failed (status $status)" >&2; exit 1; }
  mapfile -t failed <"$failed_log"
  hard=0
  for entry in "${failed[@]}"; do
    number=${entry%%:*} name=${entry#*:}
    reason=""
    for row in "${timing_tests[@]}"; do
      if [[ $name =~ ^(${row%%|*})$ ]]; then reason=${row#*|}; fi
    done
    if [ -z "$reason" ]; then
      echo "cross-arm64: $name failed; it is not one whose timing the emulator stretches: no retry"
      hard=1
      continue
    fi
    passed=no
    for retry in 1 2; do
      echo "cross-arm64: retry $retry of 2: $name ($reason)"
      if (cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 300 \
            -I "$number,$number"); then
        passed=yes
        break
      fi
    done
    if [ "$passed" = yes ]; then
      echo "cross-arm64: $name passed on retry $retry"
    else
      echo "cross-arm64: $name failed all three runs"
      hard=1
    fi
  done
  ((hard == 0)) || exit 1
fi

step "Debian packages (dpkg-buildpackage --host-arch arm64)"
# The same source package as the native one, built the same way
# (packaging/build.sh: Debian's flags, hardening, reproducible), with the
# arm64 LinuxCNC files from the sysroot above.
QUILEX_ARM64_SYSROOT=$sysroot QUILEX_JOBS=$jobs "$here/packaging/build.sh" --host-arch arm64 --out "$build/packages"
# The same checks as the native packages have: any lintian error or warning
# fails, every binary is stripped and hardened with its debug file in the
# -dbgsym packages, and the packaged programs run (under emulation).
lintian --pedantic --fail-on error,warning "$build"/packages/*_arm64.changes
emulator=(qemu-aarch64-static)
[ ! -d "$sysroot/usr/lib" ] || emulator+=(-E "LD_LIBRARY_PATH=$sysroot/usr/lib")
"$here/tests/packaging/package_install.sh" "$build/packages" "${emulator[@]}"
step ""
echo "cross-arm64: done"
