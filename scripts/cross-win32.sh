#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the project for 32-bit Windows on this x86-64 Debian 12 machine with
# Debian's MinGW-w64 compiler (posix threads, runtimes linked statically) and
# runs the test suite on the Windows binaries under Wine; it ends with a zip of
# Quilex1.dll and Quilex3.dll with an install note. GoogleTest (from
# /usr/src/googletest) and pugixml (from Debian's source package) are built
# for Windows into the build folder; nothing of theirs is in the tree.
# Usage: scripts/cross-win32.sh [--build-only] [build-dir] [extra cmake args...]
#   --build-only  set up, build (warnings are errors) and zip, nothing after.
#   build-dir     default build-win32/. The native quilex-sim that the tests
#                 of the loopback bus start comes from QUILEX_NATIVE_BUILD
#                 (default build/), built first if missing.
# QUILEX_JOBS sets the parallel jobs of the build and the tests (default: the
# cores, at most 8). Wine runs in a prefix of its own, <build-dir>/wine.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_only=no
if [ "${1:-}" = "--build-only" ]; then
  build_only=yes
  shift
fi
build=${1:-$here/build-win32}
shift || true
build=$(mkdir -p "$build" && cd "$build" && pwd)
native=${QUILEX_NATIVE_BUILD:-$here/build}
jobs=${QUILEX_JOBS:-$(($(nproc) < 8 ? $(nproc) : 8))}
triplet=i686-w64-mingw32
toolchain=$here/cmake/toolchain-mingw32.cmake
# Each step says how long the one before it took.
step_name=""
step_start=$SECONDS
step() {
  if [ -n "$step_name" ]; then echo "cross-win32: $step_name took $((SECONDS - step_start)) s"; fi
  step_name=$*
  step_start=$SECONDS
  [ -n "$step_name" ] && echo "== cross-win32: $step_name"
  return 0
}

# One list per purpose, as in setup.sh. The compiler, its tools (windres,
# widl) and what builds the third-party libraries:
host_packages=(
  build-essential cmake ninja-build pkg-config dpkg-dev
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-tools
  # GoogleTest's sources, built for Windows below
  googletest
  # makes the About boxes' logo bitmaps (ui/win32/png_to_bmp.py)
  python3
)
# What runs the 32-bit Windows programs (wine32 needs the i386 architecture).
run_packages=(wine wine32:i386
  # the display of the tests that show windows (tests/windows/run_on_xvfb.sh)
  xvfb fonts-wine
  # Wine's 64-bit half and umockdev: the HID backend's test serves a mocked
  # board to Wine's HID bus, which runs in Wine's 64-bit device host
  # (tests/platform/winhid/run_under_wine.sh)
  wine64 umockdev)
# pugixml comes as Debian's source package of the installed version.
source_packages=(pugixml)

step "set-up"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
# Other builds may be installing at the same time: wait for dpkg's lock.
apt_get() { $sudo apt-get -o DPkg::Lock::Timeout=600 "$@"; }
log=$(mktemp)
trap 'rm -f "$log"' EXIT
quietly() {
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    echo "cross-win32: '$*' failed (its output above)" >&2
    exit 1
  fi
}
updated=no
update_once() {
  if [ "$updated" = no ]; then
    quietly apt_get update -qq
    updated=yes
  fi
}
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "cross-win32: adding the i386 architecture to dpkg (for wine32)"
  $sudo dpkg --add-architecture i386
  update_once
fi
# apt-get source needs deb-src entries: the machine's own Debian sources are
# added as deb-src in a file of their own when no deb-src entry is there.
if ! apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -qx Sources; then
  entry=/etc/apt/sources.list.d/quilex-deb-src.sources
  echo "cross-win32: adding deb-src entries for Debian's sources ($entry)"
  {
    for file in /etc/apt/sources.list.d/*.sources; do
      [ "$file" = "$entry" ] && continue
      # Deb822 stanzas of Debian's archive only, with their type set to deb-src.
      awk 'BEGIN { RS = ""; ORS = "\n\n" } /debian/ && /Types:[^\n]*deb/ {
             sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$file"
    done
    if [ -f /etc/apt/sources.list ]; then
      sed -n 's/^deb \(\[[^]]*\] \)\{0,1\}\(http[^ ]*debian[^ ]*\) \(.*\)$/Types: deb-src\nURIs: \2\nSuites: \3\n/p' \
        /etc/apt/sources.list | sed 's/^Suites: \([^ ]*\) \(.*\)$/Suites: \1\nComponents: \2/'
    fi
  } | $sudo tee "$entry.new" >/dev/null
  $sudo mv "$entry.new" "$entry"
  updated=no
  update_once
fi
missing=()
for p in "${host_packages[@]}" "${run_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "cross-win32: installing ${missing[*]}"
  update_once
  # wine32 is Multi-Arch: same; apt may upgrade an installed amd64 library to
  # the i386 one's version.
  quietly $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 \
    install -y -qq --no-install-recommends "${missing[@]}"
fi

# The third-party libraries, built for Windows into <build>/deps/prefix. Each
# is rebuilt only when its version changes.
deps=$build/deps
prefix=$deps/prefix
mkdir -p "$deps" "$prefix"
cmake_win32=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
             -DCMAKE_INSTALL_PREFIX="$prefix" --log-level=WARNING)

gtest_version=$(dpkg-query -W -f='${Version}' googletest)
if [ "$(cat "$deps/googletest.version" 2>/dev/null)" != "$gtest_version" ]; then
  step "GoogleTest $gtest_version for Windows"
  rm -rf "$deps/googletest"
  quietly cmake -S /usr/src/googletest -B "$deps/googletest" "${cmake_win32[@]}" \
    -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=OFF
  quietly cmake --build "$deps/googletest" -j"$jobs" --target install
  echo "$gtest_version" >"$deps/googletest.version"
fi

# The version of the Linux build's pugixml, or the one apt would install.
pugixml_version=$(dpkg-query -W -f='${source:Version}\n' libpugixml-dev 2>/dev/null | head -n 1)
[ -n "$pugixml_version" ] ||
  pugixml_version=$(apt-cache showsrc pugixml | sed -n 's/^Version: //p' | sort -V | tail -n 1)
if [ "$(cat "$deps/pugixml.version" 2>/dev/null)" != "$pugixml_version" ]; then
  step "pugixml $pugixml_version (Debian's source package) for Windows"
  rm -rf "$deps/pugixml-src"
  mkdir -p "$deps/pugixml-src"
  # apt downloads as its own user; the folder must be open to it.
  chmod 777 "$deps/pugixml-src"
  (cd "$deps/pugixml-src" &&
    quietly apt-get source --only-source "${source_packages[0]}=$pugixml_version")
  chmod 755 "$deps/pugixml-src"
  src=$(find "$deps/pugixml-src" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  rm -rf "$deps/pugixml"
  quietly cmake -S "$src" -B "$deps/pugixml" "${cmake_win32[@]}" \
    -DBUILD_SHARED_LIBS=OFF -DPUGIXML_BUILD_TESTS=OFF
  quietly cmake --build "$deps/pugixml" -j"$jobs" --target install
  echo "$pugixml_version" >"$deps/pugixml.version"
fi

# The loopback bus tests start the native emulator: the Windows build has
# none of its own.
native_args=()
if [ "$build_only" = no ]; then
  if [ ! -x "$native/bin/quilex-sim" ]; then
    step "native quilex-sim for the loopback bus tests ($native)"
    "$here/scripts/setup.sh" --no-tests "$native"
  else
    cmake --build "$native" -j"$jobs" --target quilex-sim vexa-sim Quilex1 Quilex3
  fi
  # The HID backend's test bed, in a native build with its tests and umockdev
  # (test_winhid says it is skipped without it).
  if [ -d "$native/tests/platform/winhid/CMakeFiles/winhid-bed.dir" ]; then
    cmake --build "$native" -j"$jobs" --target winhid-bed
  fi
  native_args=(-DQUILEX_NATIVE_BUILD_DIR="$(cd "$native" && pwd)")
fi

step "configure and build ($build)"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DQUILEX_WIN32_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
  -DQUILEX_WERROR=ON "${native_args[@]}" "$@" --log-level=NOTICE
cmake --build "$build" -j"$jobs"

# What a Windows user installs: the two DLLs and the install note, in one zip.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
zip=$build/quilex-win32-$version.zip
stage=$build/zip/quilex-win32-$version
rm -rf "$build/zip" "$zip"
mkdir -p "$stage"
cp "$build/bin/Quilex1.dll" "$build/bin/Quilex3.dll" "$stage/"
# The build keeps its debugging information; what is shipped does without.
"$triplet-strip" --strip-debug "$stage/Quilex1.dll" "$stage/Quilex3.dll"
# The note in Windows' line ends, without the licence tag line.
sed -e '1{/SPDX-License-Identifier/d}' -e 's/$/\r/' "$here/packaging/win32/INSTALL.txt" >"$stage/INSTALL.txt"
(cd "$build/zip" && cmake -E tar cf "$zip" --format=zip "quilex-win32-$version")
echo "cross-win32: $zip"
if [ "$build_only" = yes ]; then
  step ""
  exit 0
fi

step "test suite under Wine"
# A prefix of Wine's own for this build, made once, as the tests' command
# has it (cmake/Emulation.cmake): no Mono or Gecko installer, no debug
# chatter in the tests' output.
export WINEPREFIX=$build/wine
export WINEARCH=win32
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG=-all
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "cross-win32: making the Wine prefix $WINEPREFIX"
  quietly wineboot --init
fi
# No X display here: Wine's null graphics driver lets the programs make their
# (never shown) windows, the hidden device window and the test host's.
if ! grep -q '"Graphics"="null"' "$WINEPREFIX/user.reg" 2>/dev/null; then
  quietly wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f
  wineserver -w
fi
# Wine's server runs for the whole suite (started once, not by the first test)
# and is stopped after it: its service processes would otherwise hold the
# test runner's output open. A server left running in this build's prefix
# (an interrupted run, a developer's own wine call) is stopped first:
# wineserver -p refuses to start beside it.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
wineserver -p
# The first program of a prefix starts Wine's services (explorer, services,
# plugplay), which stay: started here with their output to /dev/null.
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
stop_wine() { wineserver -k 2>/dev/null || true; rm -f "$log"; }
trap stop_wine EXIT
# A failure is a failure, with one exception: the tests named here give the
# code under test a fixed time that Wine, on a machine loaded by the other
# tests, has been seen to outlast. Such a test, and only such a one, is run
# again on its own, up to twice, and each retry is printed; a fault that does
# not depend on timing fails all three runs.
# A row: <test name>|<why its time is short>.
timing_tests=(
  "test_winhid|its board answers the ID query through Wine's HID bus and a mocked device tree within the link's 10 ms wait (three tries), which a loaded machine once outlasted"
)
status=0
(cd "$build" && ctest --output-on-failure -j"$jobs" --timeout 300) || status=$?
if ((status != 0)); then
  failed_log=$build/Testing/Temporary/LastTestsFailed.log
  [ -s "$failed_log" ] || { echo "cross-win32: the suite failed (status $status)" >&2; exit 1; }
  mapfile -t failed <"$failed_log"
  hard=0
  for entry in "${failed[@]}"; do
    name=${entry#*:}
    reason=""
    for row in "${timing_tests[@]}"; do
      [ "$name" = "${row%%|*}" ] && reason=${row#*|}
    done
    if [ -z "$reason" ]; then
      echo "cross-win32: $name failed; it is not one whose timing Wine stretches: no retry"
      hard=1
      continue
    fi
    echo "cross-win32: $name failed; run again on its own, up to twice ($reason)"
    if ! (cd "$build" && ctest --output-on-failure --timeout 300 -R "^${name}\$" \
            --repeat until-pass:2); then
      echo "cross-win32: $name failed all three runs"
      hard=1
    fi
  done
  ((hard == 0)) || { echo "cross-win32: the suite failed" >&2; exit 1; }
fi
wineserver -k 2>/dev/null || true
step ""
echo "cross-win32: done"
