#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Checks the Debian packages that dpkg-buildpackage built (packaging/build.sh):
# unpacks them into a scratch root and runs the programs from there, so a file
# a package forgets (a module, the demo data, a library the binaries need)
# fails here and not on a user's machine. Also checks what each package
# carries beside the files: its changelog matches its version, its binaries
# are stripped (no .comment either), hardened (hardening-check: PIE, stack
# protector, fortify, RELRO, bind-now; Debian 12's flags add no control-flow
# protection, so that one is not asked for), and the -dbgsym package holds
# their debug information under their build IDs.
# Usage: package_install.sh <package dir> [emulator command...]
#   the emulator command, when given, runs the packaged programs (a cross
#   build's packages under user-mode emulation).
set -euo pipefail
packages=$(cd "$1" && pwd)
run=("${@:2}")

work=$(mktemp -d)
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

root=$work/root
debug_root=$work/debug
shopt -s nullglob
debs=("$packages"/*.deb)
((${#debs[@]})) || fail "no package in $packages"
expected=(quilex quilex-common vexa-sim quilex-hal quilex-config
          quilex-dbgsym vexa-sim-dbgsym quilex-hal-dbgsym quilex-config-dbgsym)
found=()
for deb in "${debs[@]}"; do
  package=$(dpkg-deb -f "$deb" Package)
  version=$(dpkg-deb -f "$deb" Version)
  found+=("$package")
  echo "$package $version: $(stat -c %s "$deb") bytes"
  if [[ $package == *-dbgsym ]]; then
    dpkg -x "$deb" "$debug_root"
    continue
  fi
  dpkg -x "$deb" "$root"
  # The doc directory is the package's own: its copyright and its changelog
  # (a native package's: changelog.gz), whose latest entry is this version.
  [ -s "$root/usr/share/doc/$package/copyright" ] || fail "$package has no copyright file"
  top=$(gzip -dc "$root/usr/share/doc/$package/changelog.gz" | sed -n 1p)
  [[ $top == *"($version)"* ]] || fail "$package $version: the changelog's latest entry is '$top'"
done
for package in "${expected[@]}"; do
  [[ " ${found[*]} " == *" $package "* ]] || fail "no $package package in $packages"
done
# The component alone brings the udev rule: through quilex-common, as the plug-in does.
for deb in "$packages"/quilex-hal_*.deb "$packages"/quilex_*.deb; do
  [[ $(dpkg-deb -f "$deb" Depends) == *quilex-common* ]] || fail "$(basename "$deb") does not depend on quilex-common"
done
[ "$(dpkg-deb -f "$packages"/quilex-common_*.deb Architecture)" = all ] || fail "quilex-common is not Architecture: all"
common_files=$(dpkg-deb -c "$packages"/quilex-common_*.deb)
grep -q ' ./usr/lib/udev/rules.d/70-quilex.rules$' <<<"$common_files" || fail "quilex-common has no udev rule"

# Every ELF file ships stripped, and its debug information is in a -dbgsym
# package under its build ID.
elves=0
while IFS= read -r -d '' file; do
  readelf -h "$file" >/dev/null 2>&1 || continue
  elves=$((elves + 1))
  sections=$(readelf -SW "$file")
  if grep -qE '\.(symtab|debug_info|comment) ' <<<"$sections"; then fail "${file#$root} is not stripped"; fi
  # (Its stack clash probe disassembles with this machine's objdump, which
  # cannot read another architecture's code and says so on stderr.)
  id=$(readelf -n "$file" | sed -n 's/.*Build ID: \([0-9a-f]*\).*/\1/p')
  [ -n "$id" ] || fail "${file#$root} has no build ID"
  debug=$debug_root/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
  if ! report=$(hardening-check --nocfprotection "$file" 2>"$work/hardening.err"); then
    # A small program may make no call whose buffer size the compiler knows
    # (QuilexHELP's one fortifiable call is a memcpy inside Qt's inline
    # code), and then hardening-check finds no protected function to show
    # fortification. Such a file passes only when fortification is all it
    # lacks and its debug information shows that every C++ unit was built
    # with the hardening flags that come with _FORTIFY_SOURCE from
    # dpkg-buildflags (-O2 and -fstack-clash-protection are recorded there;
    # -D options are not).
    others=$(hardening-check --nocfprotection --nofortify "$file" 2>/dev/null) || others=""
    # The producers stand in the debug file's strings or, after dwz, in the
    # package's shared file its .gnu_debugaltlink names.
    producers=$(
      alt=$(readelf -p .gnu_debugaltlink "$debug" 2>/dev/null | sed -n 's/^ *\[ *0\] *//p')
      for f in "$debug" ${alt:+"$debug_root$alt"}; do
        readelf -z -p .debug_str "$f" 2>/dev/null | grep -o 'GNU C++.*' || true
      done)
    if [[ -n $others && $report == *"Fortify Source functions: no, only unprotected functions found"* &&
          -n $producers ]] && ! grep -v -e '-fstack-clash-protection' <<<"$producers" | grep -q . &&
        ! grep -v -e ' -O2' <<<"$producers" | grep -q .; then
      echo "${file#$root}: no call to fortify; every unit built with the hardening flags"
    else
      echo "$report"
      cat "$work/hardening.err"
      fail "${file#$root} is not hardened"
    fi
  fi
  [ -f "$debug" ] || fail "no debug file for ${file#$root} (build ID $id) in the -dbgsym packages"
  [ "$(readelf -n "$debug" 2>/dev/null | sed -n 's/.*Build ID: \([0-9a-f]*\).*/\1/p')" = "$id" ] ||
    fail "${debug#$debug_root} is not ${file#$root}'s"
  # Read whole before grep: grep -q stops at the first match, and under
  # pipefail the writer's SIGPIPE would read as a failure.
  debug_sections=$(readelf -SW "$debug" 2>/dev/null)
  grep -qE '\.debug_info +PROGBITS' <<<"$debug_sections" || fail "${debug#$debug_root} has no debug information"
done < <(find "$root" -type f -print0)
((elves > 0)) || fail "the packages hold no binary"

# Every program of the packages starts as stripped (its --help), the help
# program in the host folder's PlugIns too.
[ -f "$root/usr/lib/vexa/PlugIns/QuilexHELP" ] || fail "no /usr/lib/vexa/PlugIns/QuilexHELP in the packages"
for program in "$root"/usr/bin/* "$root/usr/lib/vexa/PlugIns/QuilexHELP"; do
  "${run[@]}" "$program" --help >/dev/null || fail "${program#$root} --help exited with $?"
done

# The host stand-in from the packages, with both modules from the packages:
# Quilex1 on a board vexa-sim emulates itself, Quilex3 on the packaged board
# emulator, on a bus of this test's own.
plugins=$root/usr/lib/vexa/plugins
for f in "$root/usr/bin/vexa-sim" "$root/usr/bin/quilex-sim" "$plugins/Quilex1.so" "$plugins/Quilex3.so"; do
  [ -f "$f" ] || fail "no ${f#$root} in the packages"
done
[ -f "$root/usr/lib/udev/rules.d/70-quilex.rules" ] || fail "no udev rule in /usr/lib/udev/rules.d"
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen

mkfifo "$work/sim.in"
"${run[@]}" "$root/usr/bin/quilex-sim" --id 3 --trace "$work/board3.trace" <"$work/sim.in" >"$work/sim.out" 2>&1 &
sim_pid=$!
exec 3>"$work/sim.in"  # the emulator runs until this end closes or the test stops it
for _ in $(seq 100); do
  grep -q "device ID 3 at" "$work/sim.out" && break
  kill -0 "$sim_pid" 2>/dev/null || { cat "$work/sim.out"; fail "quilex-sim stopped"; }
  sleep 0.1
done
grep -q "device ID 3 at" "$work/sim.out" || fail "quilex-sim did not come up"

cp "$root/usr/share/quilex/demo/profile.xml" "$work/profile.xml"
"${run[@]}" "$root/usr/bin/vexa-sim" --headless --quiet --passes 20 --rate 50 \
  --plugin "$plugins/Quilex1.so" --plugin "$plugins/Quilex3.so" --emulate 1 \
  --profile "$work/profile.xml" --host-state "$root/usr/share/quilex/demo/host-state.json" \
  --state-json "$work/state.json" || fail "vexa-sim from the packages exited with $?"
echo quit >&3
exec 3>&-
wait "$sim_pid" || fail "quilex-sim exited with $?"
sim_pid=""

for line in '"status": "Quilex IO Device up and running."' '"Quilex1  - ' '"Quilex3  - '; do
  grep -qF -- "$line" "$work/state.json" || { cat "$work/state.json"; fail "the host state has no $line"; }
done
# Quilex3 found the packaged emulator: the ID query and then a poll per pass.
reports=$(wc -l <"$work/board3.trace")
((reports >= 20)) || fail "the board emulator received $reports reports"
echo "PASS: $elves binaries stripped and hardened, with their debug files; vexa-sim ran both modules from the packages"
