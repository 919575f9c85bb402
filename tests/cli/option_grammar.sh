#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The command-line grammar of the four programs, run on the programs
# themselves: both value spellings, a repeated option, the nonsense values
# each refuses, and the exit status with the message on standard error.
# Accepted lines end in --help, which stops the program after the options
# before it were checked. An empty program path (quilex-hal built without
# LinuxCNC) skips that program's rows.
# Usage: option_grammar.sh <vexa-sim> <quilex-sim> <quilex-config> <quilex-hal|"">
set -u
vexa_sim=$1 quilex_sim=$2 quilex_config=$3 quilex_hal=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: >"$work/file"

failures=0 rows=0
# row PROGRAM STATUS FRAGMENT ARGS...: runs PROGRAM ARGS, wants the exit
# status and, for a refusal, FRAGMENT on stderr (for 0, on stdout).
row() {
  program=$1 status=$2 fragment=$3
  shift 3
  [ -n "$program" ] || return 0
  rows=$((rows + 1))
  QT_QPA_PLATFORM=offscreen "$program" "$@" </dev/null >"$work/out" 2>"$work/err"
  got=$?
  stream="$work/err"
  [ "$status" -eq 0 ] && stream="$work/out"
  if [ "$got" -ne "$status" ] || ! grep -qF -- "$fragment" "$stream"; then
    echo "FAIL: $(basename "$program") $*: status $got (want $status), want \"$fragment\" in:"
    sed 's/^/  | /' "$stream" | head -5
    failures=$((failures + 1))
  fi
}

V=$vexa_sim
row "$V" 0 "Usage: vexa-sim" --plugin=a.so --plugin b.so --emulate=1 --emulate 3 --rate=50 --passes 2 --help
row "$V" 0 "Usage: vexa-sim" --board-pins 1:ff --board-pins=3:1 --board-encoder 1:2=-5 --board-analog=1:1,2,3,4 --help
row "$V" 0 "Usage: vexa-sim" --trace-dir="$work/traces" --help
row "$V" 2 "vexa-sim: --rate is given twice" --rate 5 --rate=6
row "$V" 2 "vexa-sim: --profile is given twice" --profile a.xml --profile=b.xml
row "$V" 2 "vexa-sim: --headless takes no value" --headless=1
row "$V" 2 "vexa-sim: --passes needs a value (N)" --passes
row "$V" 2 "vexa-sim: --passes must be a count" --passes=-1
row "$V" 2 "vexa-sim: --emulate takes a device ID from 0 to 255" --emulate 256
row "$V" 2 "vexa-sim: --emulate takes a device ID from 0 to 255" --emulate=0x1
row "$V" 2 "vexa-sim: --rate must be a number above 0" --rate 0
row "$V" 2 "vexa-sim: bad value for --board-pins" --board-pins 1:zz
row "$V" 2 "vexa-sim: bad value for --board-encoder" --board-encoder 1:8=0
row "$V" 2 "vexa-sim: --trace-dir $work/none/traces: No such file or directory" --trace-dir "$work/none/traces"
row "$V" 2 "vexa-sim: --trace-dir $work/file: not a folder" --trace-dir="$work/file"
row "$V" 2 "vexa-sim: unknown option '--bogus'" --bogus=1
row "$V" 2 "vexa-sim: unexpected argument 'stray'" stray
row "$V" 2 "Usage: vexa-sim" -plugin x.so

S=$quilex_sim
row "$S" 0 "Usage: quilex-sim" --id=3 --bus "$work/bus" --slow=5 --flood 0 --vid=1DC3 --pid 1001 --help
row "$S" 0 "Usage: quilex-sim" --id 1 --trace="$work/board.trace" --help
row "$S" 2 "quilex-sim: --vid takes 1-4 hexadecimal digits, not 'zzzz'" --id 1 --vid zzzz
row "$S" 2 "quilex-sim: --pid takes 1-4 hexadecimal digits, not '10000'" --id 1 --pid=10000
row "$S" 2 "quilex-sim: --slow takes milliseconds 0-60000, not '-5'" --id 1 --slow -5
row "$S" 2 "quilex-sim: --flood takes milliseconds 0-60000, not '-1'" --id 1 --flood=-1
row "$S" 2 "quilex-sim: --trace /dev/full: not a file, a pipe or a terminal" --id 1 --trace /dev/full
row "$S" 2 "quilex-sim: --trace $work/none/t: No such file or directory" --id 1 --trace "$work/none/t"
row "$S" 2 "quilex-sim: --id must be 0-255, not '0x10'" --id 0x10
row "$S" 2 "quilex-sim: --id is given twice" --id=1 --id 3
row "$S" 2 "quilex-sim: --silent takes no value" --id 1 --silent=1
row "$S" 2 "quilex-sim: --id is required" --silent
row "$S" 2 "quilex-sim: unknown option '--bogus'" --id 1 --bogus

C=$quilex_config
row "$C" 0 "Usage: quilex-config" --profile="$work/p.xml" --instance 3 --install-folder=/opt --help
row "$C" 2 "quilex-config: --instance is given twice" --instance=3 --instance 1 --profile p.xml
row "$C" 2 "quilex-config: --instance must be 1 or 3, not '2'" --instance=2
row "$C" 2 "quilex-config: --instance must be 1 or 3, not ' 3'" --instance ' 3'
row "$C" 2 "quilex-config: --choose-profile takes no value" --choose-profile=yes
row "$C" 2 "quilex-config: --profile needs a value (FILE)" --profile
row "$C" 2 "quilex-config: unknown option '-p'" -p x.xml

H=$quilex_hal
row "$H" 0 "Usage: quilex-hal" --id=1 --profile="$work/p.xml" --name=mill.io --period-ms=2 --help
row "$H" 0 "Usage: quilex-hal" --id 3 --profile p.xml -h
row "$H" 1 "quilex-hal: --id is given twice" --id=1 --id 1 --profile p.xml
row "$H" 1 "quilex-hal: --period-ms '0' is not a whole number" --id 1 --profile p.xml --period-ms=0
row "$H" 1 "quilex-hal: --id '1x' is not a device ID 0-255" --id=1x --profile p.xml
row "$H" 1 "quilex-hal: --id needs a value (N)" --id
row "$H" 1 "quilex-hal: unknown option '--bogus' (see --help)" --id 1 --profile p.xml --bogus

if [ "$failures" -ne 0 ]; then
  echo "$failures of $rows command lines went wrong"
  exit 1
fi
echo "$rows command lines as expected"
