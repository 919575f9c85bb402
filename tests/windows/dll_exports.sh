#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Each DLL is a 32-bit x86 PE file that exports exactly the plug-in's names,
# undecorated, and imports only Windows' own DLLs (the C++ and thread
# runtimes are linked in).
# Usage: dll_exports.sh <objdump> <expected export names file> <dll>...
set -euo pipefail
objdump=$1
expected=$2
shift 2
fail() { echo "FAIL: $*"; exit 1; }
# Windows' own DLLs a plug-in may import.
system_dlls="kernel32.dll msvcrt.dll user32.dll gdi32.dll advapi32.dll ole32.dll oleaut32.dll
ws2_32.dll setupapi.dll hid.dll shell32.dll comctl32.dll comdlg32.dll version.dll"
for dll in "$@"; do
  name=$(basename "$dll")
  "$objdump" -f "$dll" | grep -q 'file format pei-i386' || fail "$name is not a PE32 i386 file"
  dump=$("$objdump" -p "$dll")
  exports=$(printf '%s\n' "$dump" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
            sed -n 's/^\s*\[ *[0-9]*\] //p' | sort)
  [ -n "$exports" ] || fail "$name exports nothing"
  if printf '%s\n' "$exports" | grep -q '[@?]'; then
    fail "$name has decorated export names: $(printf '%s\n' "$exports" | grep '[@?]' | tr '\n' ' ')"
  fi
  if ! diff -u <(sort "$expected") <(printf '%s\n' "$exports"); then
    fail "$name does not export exactly the plug-in's names"
  fi
  imports=$(printf '%s\n' "$dump" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
  for imported in $imports; do
    case " $(echo $system_dlls) " in
      *" $imported "*) ;;
      *) fail "$name needs $imported, which is not one of Windows' own DLLs" ;;
    esac
  done
  echo "$name: PE32 i386, $(printf '%s\n' "$exports" | wc -l) exports by name, imports" $imports
done
echo "PASS"
