#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs the Windows HID backend's test program under Wine on the mocked board.
# Usage: run_under_wine.sh BED PROGRAM PREFIX [program args...]
#   BED      the native test bed (winhid-bed), run under umockdev-wrapper
#   PROGRAM  test_winhid.exe
#   PREFIX   the Wine prefix of this test alone; made when missing
# Wine's HID bus runs in Wine's 64-bit device host: umockdev's preload library
# forwards a node's ioctls to the bed only from a process of the bed's own
# word size, so the prefix is a 64-bit one (the 32-bit program runs in it as
# on 64-bit Windows). The bus must not take the board through SDL. The
# prefix's server is started under the bed (so that the bus sees the mocked
# device tree) and stopped at the end, so that no Wine process outlives the
# test holding its output. Exit 77 (skipped) when something it needs is not
# installed.
set -euo pipefail
bed=$1
program=$2
prefix=$3
shift 3

skip() {
  echo "test_winhid: skipped: $*"
  exit 77
}
[ -x "$bed" ] || skip "no native test bed at $bed (build the native tree with umockdev first)"
command -v umockdev-wrapper >/dev/null || skip "umockdev-wrapper not installed (Debian umockdev)"
command -v wine >/dev/null || skip "wine not installed"
[ -e /usr/lib/wine/wine64 ] || skip "Wine's 64-bit half is not installed (Debian wine64)"

export WINEPREFIX=$prefix
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# No display: the program's only window is a message-only one.
unset DISPLAY WAYLAND_DISPLAY

wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
if [ ! -f "$prefix/system.reg" ] || ! grep -q '"Enable SDL"=dword:00000000' "$prefix/system.reg"; then
  echo "test_winhid: making the Wine prefix $prefix"
  mkdir -p "$prefix"
  wineboot --init </dev/null >/dev/null 2>&1
  wine reg add 'HKLM\System\CurrentControlSet\Services\winebus' /v 'Enable SDL' /t REG_DWORD \
    /d 0 /f </dev/null >/dev/null 2>&1
  wineserver -w
fi
trap 'wineserver -k 2>/dev/null || true' EXIT
umockdev-wrapper "$bed" -- wine "$program" "$@" </dev/null
