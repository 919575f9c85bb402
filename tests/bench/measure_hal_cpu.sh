#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# A measured run of the real quilex-hal under halrun against quilex-sim on a
# private bus folder: the component process's CPU use (user + system, from
# /proc/<pid>/stat) over a number of seconds at a given period, and the
# periods it ran in that time (its cycles pin). As root it runs everything as
# "nobody", since halrun refuses root.
# Usage: measure_hal_cpu.sh <build-dir> [seconds, default 20] [period ms, default 1]
set -euo pipefail
build=$(cd "$1" && pwd)
seconds=${2:-20}
period=${3:-1}
here=$(cd "$(dirname "$0")" && pwd)
# HAL has one session per machine: wait for any HAL test run to finish first,
# and keep them out while measuring.
lock=/tmp/quilex-hal.lock
exec 9>>"$lock"
# Under "flock /tmp/quilex-hal.lock ..." the lock is held for us already, on
# the descriptor flock(1) passed down: waiting for it would wait for ourselves.
held=no
for fd in /proc/$$/fd/*; do
  if [ "${fd##*/}" != 9 ] && [ "$(readlink "$fd")" = "$lock" ]; then held=yes; fi
done
if [ "$held" = no ]; then flock 9; fi

root=$(mktemp -d /tmp/quilex-hal-cpu-XXXXXX)
trap 'rm -rf "$root"' EXIT
chmod 755 "$root"
mkdir -p "$root/bin" "$root/run" "$root/home"
cp "$build/bin/quilex-hal" "$build/bin/quilex-sim" "$root/bin/"
chmod 755 "$root/bin" "$root/bin/"*
cp "$here/../../hal/examples/quilex.xml" "$root/quilex.xml"
chmod 644 "$root/quilex.xml"
printf 'loadusr -Wn quilex.1 %s --id 1 --profile %s --period-ms %s\n' \
  "$root/bin/quilex-hal" "$root/quilex.xml" "$period" > "$root/run.hal"
chmod 644 "$root/run.hal"
as_user=(env "HOME=$root/home" "XDG_RUNTIME_DIR=$root/run")
if [ "$(id -u)" -eq 0 ]; then
  chown nobody "$root/run" "$root/home"
  as_user=(runuser -u nobody -- "${as_user[@]}")
fi
chmod 700 "$root/run" "$root/home"

"${as_user[@]}" halrun -U >/dev/null 2>&1 || true
mkfifo "$root/board.in" "$root/hal.in"
chmod 666 "$root/board.in" "$root/hal.in"
"${as_user[@]}" "$root/bin/quilex-sim" --id 1 < "$root/board.in" > "$root/board.out" 2>&1 &
exec 7>"$root/board.in"
sleep 0.5
"${as_user[@]}" halrun -I -f "$root/run.hal" < "$root/hal.in" > "$root/hal.log" 2>&1 &
exec 8>"$root/hal.in"

pid=
for _ in $(seq 100); do
  if "${as_user[@]}" halcmd -s getp quilex.1.connected 2>/dev/null | grep -q TRUE; then
    pid=$("${as_user[@]}" halcmd -s show comp quilex.1 | awk '$3 == "quilex.1" { print $4 }')
    break
  fi
  sleep 0.1
done
[ -n "$pid" ] || { echo "quilex-hal did not start"; cat "$root/hal.log"; exit 1; }
sleep 1

ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
cycles() { "${as_user[@]}" halcmd -s getp quilex.1.cycles; }
hz=$(getconf CLK_TCK)
t0=$(ticks); c0=$(cycles); s0=$(date +%s.%N)
sleep "$seconds"
t1=$(ticks); c1=$(cycles); s1=$(date +%s.%N)
wall=$(echo "$s1 - $s0" | bc -l)
printf 'quilex-hal at %s ms: CPU %.2f %% of one core over %.1f s (%d ticks of 1/%d s), %d periods (%.0f per second), load average %s\n' \
  "$period" "$(echo "100 * ($t1 - $t0) / $hz / $wall" | bc -l)" "$wall" "$((t1 - t0))" "$hz" \
  "$((c1 - c0))" "$(echo "($c1 - $c0) / $wall" | bc -l)" "$(cut -d' ' -f1-3 /proc/loadavg)"
echo "state" >&7
sleep 0.2
exec 8>&-
echo quit >&7
exec 7>&-
wait
