#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# What a host reads from the module file (the version resource and the type
# library, through the test host's --module-info), and the COM
# self-registration through regsvr32: the type library is registered under
# its LIBID and version 1.0, and unregistered again.
# Usage: dll_resources.sh <libid> <vexa-winhost.exe> <Quilex1.dll> <Quilex3.dll> <wine command...>
set -euo pipefail
libid=$1
host=$2
dlls=("$3" "$4")
wine=("${@:5}")
fail() { echo "FAIL: $*"; exit 1; }
for dll in "${dlls[@]}"; do
  name=$(basename "$dll")
  instance=${name#Quilex}
  instance=${instance%.dll}
  expected="FileVersion=7.6
ProductVersion=7.6
FileDescription=Quilex HID PlugIn
ProductName=Vexa3 PlugIn
InternalName=Quilex$instance.dll
OriginalFilename=Quilex$instance.dll
CompanyName=Quilex plug-in team
LegalCopyright=Copyright (C) Quilex plug-in team
TypeLibName=VexaDevice
LIBID=$libid
Version=1.0
LCID=0"
  info=$("${wine[@]}" "$host" --module-info "$dll" | tr -d '\r') || fail "$name: --module-info failed"
  diff -u <(echo "$expected") <(echo "$info") || fail "$name: version resource or type library"

  key="HKEY_CLASSES_ROOT\\TypeLib\\$libid\\1.0"
  "${wine[@]}" regsvr32 /u /s "$dll" >/dev/null 2>&1 || true
  "${wine[@]}" regsvr32 /s "$dll" || fail "$name: regsvr32 failed ($?)"
  registered=$("${wine[@]}" reg query "$key" 2>/dev/null | tr -d '\r') || fail "$name: $key not registered"
  grep -q 'REG_SZ *VexaDevice' <<<"$registered" || fail "$name: $key is not VexaDevice"
  "${wine[@]}" regsvr32 /u /s "$dll" || fail "$name: regsvr32 /u failed ($?)"
  if "${wine[@]}" reg query "$key" >/dev/null 2>&1; then fail "$name: $key left after regsvr32 /u"; fi
  echo "$name: version resource and type library read, registered and unregistered"
done
echo "PASS"
