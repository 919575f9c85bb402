#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs a Windows program (or a script that starts some) under Wine on a
# display of its own: a fresh Xvfb server, waited for, and a Wine prefix of
# these tests alone with a virtual desktop, so that Wine itself draws every
# window with its frame and caption. Pictures the program saves as .bmp in
# $QUILEX_SCREENSHOT_DIR become .png afterwards.
# Usage: run_on_xvfb.sh PREFIX SHOTS-DIR PROGRAM [args...]
#   PREFIX     the Wine prefix (made and set up when missing)
#   SHOTS-DIR  where the pictures go
#   PROGRAM    a .exe, run with wine, or any other command, run as it is with
#              DISPLAY, WINEPREFIX and the other Wine variables set
# Exit 77 (skipped) when Xvfb or Wine is not installed. The prefix's server
# is started before the program and stopped after it, with the display, so
# no Wine process outlives the test holding its output.
set -euo pipefail
prefix=$1
shots=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)

skip() {
  echo "run_on_xvfb: skipped: $*"
  exit 77
}
command -v Xvfb >/dev/null || skip "Xvfb not installed (Debian xvfb)"
command -v wine >/dev/null || skip "wine not installed"

work=$(mktemp -d)
xvfb_pid=""
stop() {
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap stop EXIT

# Xvfb picks a free display and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" \
  >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 200); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; echo "run_on_xvfb: Xvfb did not start" >&2; exit 1; }
  sleep 0.05
done
[ -s "$work/display" ] || { echo "run_on_xvfb: Xvfb gave no display within 10 s" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"

export WINEPREFIX=$prefix
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export QUILEX_SCREENSHOT_DIR=$shots
mkdir -p "$shots"

# A server left in this prefix (a killed run) is stopped first.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
# The prefix: made once, then given its virtual desktop. Its files are
# written by the server when it stops.
if [ ! -f "$prefix/.quilex-gui-ready" ]; then
  mkdir -p "$prefix"
  wineboot --init >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; exit 1; }
  wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
  wineserver -w
  # Wine's own TrueType faces (Debian's fonts-wine): the dialogs' "MS Shell
  # Dlg" is Tahoma, and the caption buttons are drawn in Marlett. This Wine
  # does not look in their folder by itself, so the prefix gets copies.
  for face in /usr/share/wine/fonts/*.ttf; do
    [ -e "$face" ] && cp "$face" "$prefix/drive_c/windows/Fonts/"
  done
  touch "$prefix/.quilex-gui-ready"
fi
wineserver -p
# The first program starts Wine's services and the desktop, which stay.
wine cmd /c exit </dev/null >/dev/null 2>&1 || true

status=0
case "$1" in
  *.exe | *.EXE) wine "$@" || status=$? ;;
  *) "$@" || status=$? ;;
esac

for bmp in "$shots"/*.bmp; do
  [ -e "$bmp" ] || continue
  python3 "$here/bmp_to_png.py" "$bmp" "${bmp%.bmp}.png" && rm -f "$bmp"
done
exit $status
