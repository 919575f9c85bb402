#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# A measured run of the real quilex-hal under halrun against quilex-sim on a
# private bus folder. First a bare loop of the same reports over the same
# board socket (measure_hal_cycle --bare-only: the two polls out, their two
# replies in, nothing else) for the floor; then the component: its process's
# CPU use (user + system, from /proc/<pid>/stat) over a number of seconds at
# a given period, and the periods it ran in that time (its cycles pin); then
# the system calls of its cycle thread per period, counted by strace
# attached for half as long (after the CPU window: strace slows what it
# counts). As root it runs everything as "nobody", since halrun refuses root.
# Usage: measure_hal_cpu.sh <build-dir> [seconds, default 20] [period us, default 1000]
#                           [--realtime [RTPRIO]]
#   --realtime     loads the component with --realtime (and runs the bare loop
#                  so). The user's RLIMIT_RTPRIO stays as it is (0 for
#                  nobody: the component says it is refused and runs at
#                  normal priority). With RTPRIO, as root, halrun (so the
#                  component), the bare loop and the emulator are started at
#                  SCHED_FIFO priority RTPRIO by chrt instead, for a
#                  measurement at real-time priority where the limit cannot
#                  be raised; the scheduling line shows what the component
#                  ran at.
set -euo pipefail
build=$(cd "$1" && pwd)
seconds=${2:-20}
period=${3:-1000}
realtime=()
rtprio=
if [ "${4:-}" = "--realtime" ]; then
  realtime=(--realtime)
  rtprio=${5:-}
fi
here=$(cd "$(dirname "$0")" && pwd)
command -v strace >/dev/null || { echo "measure_hal_cpu: strace is needed (Debian: strace)"; exit 1; }
# HAL has one session per machine: wait for any HAL test run to finish first,
# and keep them out while measuring.
lock=/tmp/quilex-hal.lock
exec 9>>"$lock"
# Under "flock /tmp/quilex-hal.lock ..." the lock is held for us already, on
# the descriptor flock(1) passed down: waiting for it would wait for ourselves.
held=no
for fd in /proc/$$/fd/*; do
  n=${fd##*/}
  if [ "$n" != 9 ] && [ "$(readlink "$fd")" = "$lock" ] && flock -n "$n"; then held=yes; fi
done
if [ "$held" = no ]; then flock 9; fi

root=$(mktemp -d /tmp/quilex-hal-cpu-XXXXXX)
trap 'rm -rf "$root"' EXIT
chmod 755 "$root"
mkdir -p "$root/bin" "$root/run" "$root/home"
cp "$build/bin/quilex-hal" "$build/bin/quilex-sim" "$build/bin/measure_hal_cycle" "$root/bin/"
chmod 755 "$root/bin" "$root/bin/"*
cp "$here/../../hal/examples/quilex.xml" "$root/quilex.xml"
chmod 644 "$root/quilex.xml"
printf 'loadusr -Wn quilex.1 %s --id 1 --profile %s --period-us %s %s\n' \
  "$root/bin/quilex-hal" "$root/quilex.xml" "$period" "${realtime[*]}" > "$root/run.hal"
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
# At real-time priority the emulator runs so too: a board has a processor of
# its own, which the machine's load does not slow.
rt_prefix=()
if [ -n "$rtprio" ] && [ "$(id -u)" -eq 0 ]; then rt_prefix=(chrt -f "$rtprio"); fi
"${rt_prefix[@]}" "${as_user[@]}" "$root/bin/quilex-sim" --id 1 < "$root/board.in" > "$root/board.out" 2>&1 &
exec 7>"$root/board.in"
sleep 0.5

# The floor, while no component reads the board (it copies its replies to
# every reader).
"${rt_prefix[@]}" "${as_user[@]}" "$root/bin/measure_hal_cycle" --bare-only "$root/run/vhid" "$seconds" "$period" \
  "${realtime[@]}" --strace 2>&1 | grep -v '^strace: Process' | tee "$root/bare.out"

"${rt_prefix[@]}" "${as_user[@]}" halrun -I -f "$root/run.hal" < "$root/hal.in" > "$root/hal.log" 2>&1 &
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
grep -i "real-time\|realtime" "$root/hal.log" || true
echo "scheduling of quilex-hal: $(awk '/^policy|^prio/' "/proc/$pid/sched" 2>/dev/null | tr -s ' ' | paste -sd ' ')"

# CPU time as the scheduler keeps it, to the nanosecond (the bare loop's
# getrusage reads the same): the cycle's thread (the process's main thread)
# and the whole process. /proc/<pid>/stat's ticks sample at 100 Hz, which a
# thread that wakes twice a millisecond fools.
thread_ns() { awk '{ print $1 }' "/proc/$pid/task/$pid/schedstat"; }
process_ns() { cat /proc/"$pid"/task/*/schedstat | awk '{ s += $1 } END { printf "%d", s }'; }
cycles() { "${as_user[@]}" halcmd -s getp quilex.1.cycles; }
t0=$(thread_ns); p0=$(process_ns); c0=$(cycles); s0=$(date +%s.%N)
sleep "$seconds"
t1=$(thread_ns); p1=$(process_ns); c1=$(cycles); s1=$(date +%s.%N)
wall=$(echo "$s1 - $s0" | bc -l)
cpu_us=$(echo "($t1 - $t0) / 1000 / ($c1 - $c0)" | bc -l)
bare_us=$(awk '/^bare loop:/ { for (i = 1; i <= NF; ++i) if ($(i + 1) == "us" && $(i + 2) == "per") print $i }' "$root/bare.out")
printf 'quilex-hal at %s us: cycle thread CPU %.2f %% of one core over %.1f s (whole process %.2f %%), %d periods (%.0f per second), %.1f us per period, %.2f x the bare loop'"'"'s, load average %s\n' \
  "$period" "$(echo "100 * ($t1 - $t0) / 1000000000 / $wall" | bc -l)" "$wall" \
  "$(echo "100 * ($p1 - $p0) / 1000000000 / $wall" | bc -l)" \
  "$((c1 - c0))" "$(echo "($c1 - $c0) / $wall" | bc -l)" "$cpu_us" \
  "$(echo "$cpu_us / $bare_us" | bc -l)" "$(cut -d' ' -f1-3 /proc/loadavg)"

# The cycle runs in the process's main thread: strace on it alone.
strace -c -o "$root/strace.out" -p "$pid" 2>/dev/null &
tracer=$!
for _ in $(seq 5000); do
  awk '/^TracerPid/ { exit !($2 != 0) }' "/proc/$pid/status" && break
  sleep 0.001
done
c0=$(cycles)
sleep $((seconds / 2 > 0 ? seconds / 2 : 1))
kill -INT "$tracer"
wait "$tracer" || true
c1=$(cycles)
awk -v periods=$((c1 - c0)) '
  $1 ~ /^[0-9.]+$/ && NF >= 5 { name = $NF; calls[name] = $4 }
  $NF == "total" { total = $4 }
  END {
    printf "quilex-hal system calls (strace): %d in %d periods, %.2f per period:", total, periods, total / periods
    for (n in calls) if (n != "total") printf " %s %.2f", n, calls[n] / periods
    printf "\n"
  }' "$root/strace.out"

echo "state" >&7
sleep 0.2
exec 8>&-
echo quit >&7
exec 7>&-
wait
