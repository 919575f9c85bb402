#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# quilex-sim as a user drives it: commands on standard input, each answered,
# "quit" ending the run, and bad command lines refused with exit status 2.
# Usage: quilex_sim_commands.sh QUILEX-SIM
sim=$1
bus=$(mktemp -d)
trap 'rm -rf "$bus"' EXIT
failed=0

out=$(printf 'pin 1 1\nmask 5\nenc 2 -7\nmode fast\nbogus\nstate\nquit\npin 2 1\n' |
  timeout 10 "$sim" --id 3 --bus "$bus")
status=$?
expect() {
  if ! printf '%s\n' "$out" | grep -qx -- "$1"; then
    echo "no line: $1"
    failed=1
  fi
}
expect 'quilex-sim: device ID 3 at .*#QXSIM3'
expect 'error: mode normal|slow MS|silent'
expect "error: unknown command 'bogus' (see --help)"
expect 'inputs mask 00000000000005 analog 0 0 0 0 encoders 0 -7 0 0 0 0 0 key-rows.*'
expect 'device-id 3 .*'
# pin, mask, enc and state; nothing after quit.
oks=$(printf '%s\n' "$out" | grep -cx ok)
[ "$oks" -eq 4 ] || { echo "$oks answers 'ok', expected 4"; failed=1; }
[ "$status" -eq 0 ] || { echo "exit status $status after quit"; failed=1; }

for args in "" "--id 300" "--id" "--id 1 --bogus" "--id 1 --bus"; do
  # shellcheck disable=SC2086
  timeout 10 "$sim" $args --bus "$bus" </dev/null >/dev/null 2>&1 &
  pid=$!
  wait $pid
  status=$?
  [ "$status" -eq 2 ] || { echo "'$args': exit status $status, expected 2"; failed=1; }
done
[ "$failed" -eq 0 ] || printf 'output was:\n%s\n' "$out"
exit $failed
