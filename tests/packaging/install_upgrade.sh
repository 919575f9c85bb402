#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs the packages as a user would, in the clean Debian 12 chroot (which
# has their runtime libraries, LinuxCNC among them): over the old single
# quilex 7.6 package, which held the programs, the demo data, the templates
# and the udev rule (files now in vexa-sim and quilex-common), then removes
# and purges them, leaving nothing behind; then quilex-hal alone, which must
# bring the udev rule, and whose quilex-common reloads and applies the rule
# where udev runs (and leaves udev alone where it does not). Refuses to run
# outside a scratch system.
# Usage: install_upgrade.sh <package dir>
#   outside the chroot: packaging/debian-chroot.sh run <dir with this script
#   and the packages> <output dir> bash install_upgrade.sh .
set -euo pipefail
packages=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "run as root in a scratch system (the chroot)"
# packaging/debian-chroot.sh names its chroots so.
[ "$(cat /proc/sys/kernel/hostname)" = quilex-build ] || fail "not in the build chroot (packaging/debian-chroot.sh)"
shopt -s nullglob
debs=()
for deb in "$packages"/*.deb; do
  [[ $(dpkg-deb -f "$deb" Package) == *-dbgsym ]] || debs+=("$deb")
done
((${#debs[@]} == 5)) || fail "expected 5 packages besides the -dbgsym ones, found ${#debs[@]}"
rule=/usr/lib/udev/rules.d/70-quilex.rules

# The old single package: the files of quilex, quilex-common and vexa-sim now.
old=$work/old
for deb in "${debs[@]}"; do
  case $(dpkg-deb -f "$deb" Package) in
    quilex | quilex-common | vexa-sim) dpkg-deb -x "$deb" "$old" ;;
  esac
done
rm -rf "$old/usr/share/doc" "$old/usr/share/man"
mkdir -p "$old/DEBIAN" "$old/usr/share/doc/quilex"
cp /usr/share/common-licenses/GPL-2 "$old/usr/share/doc/quilex/copyright"
cat >"$old/DEBIAN/control" <<EOF
Package: quilex
Version: 7.6
Architecture: $(dpkg --print-architecture)
Maintainer: Quilex developers <developers@quilex.invalid>
Description: the single package of 7.6
 It held the modules, both programs, the demo data and the udev rule.
EOF
dpkg-deb --root-owner-group --build "$old" "$work/quilex_7.6.deb" >/dev/null
names=()
for deb in "${debs[@]}"; do names+=("$(dpkg-deb -f "$deb" Package)"); done
deb_of() { local deb; for deb in "${debs[@]}"; do [ "$(dpkg-deb -f "$deb" Package)" != "$1" ] || echo "$deb"; done; }
check_installed() {
  for row in "/usr/bin/quilex-sim vexa-sim" "/usr/share/quilex/demo/profile.xml quilex-common" \
             "$rule quilex-common" "/usr/lib/vexa/plugins/Quilex1.so quilex"; do
    set -- $row
    owner=$(dpkg-query -S "$1" | cut -d: -f1)
    [ "$owner" = "$2" ] || fail "$1 belongs to $owner, not $2"
    [ -f "$1" ] || fail "$1 is missing"
  done
  dpkg --audit || fail "dpkg --audit"
  QT_QPA_PLATFORM=offscreen vexa-sim --help >/dev/null || fail "vexa-sim --help"
  quilex-hal --help >/dev/null || fail "quilex-hal --help"
}
install_old() {
  dpkg -i "$work/quilex_7.6.deb" >/dev/null
  [ "$(dpkg-query -S /usr/bin/quilex-sim | cut -d: -f1)" = quilex ] || fail "the old package does not hold quilex-sim"
}

# apt orders the unpacking by the Breaks; everything the packages need is in
# the chroot already.
echo "== apt install of the new packages over the old single quilex 7.6"
install_old
apt-get install -y "${debs[@]}" || fail "apt-get install over quilex 7.6 failed"
check_installed
dpkg --purge "${names[@]}" >/dev/null
# dpkg -i unpacks in the order given: quilex first, then the packages whose
# Breaks name its old version.
echo "== dpkg -i quilex vexa-sim quilex-common ... over the old single quilex 7.6"
install_old
dpkg -i "$(deb_of quilex)" "$(deb_of vexa-sim)" "$(deb_of quilex-common)" "$(deb_of quilex-hal)" \
  "$(deb_of quilex-config)" || fail "dpkg -i over quilex 7.6 failed"
check_installed

echo "== remove, then purge"
dpkg --remove "${names[@]}"
dpkg --purge --pending
for path in /usr/lib/vexa /usr/share/quilex /usr/share/doc/quilex-hal /usr/bin/vexa-sim "$rule" \
            /usr/share/metainfo/quilex-config.metainfo.xml; do
  [ ! -e "$path" ] || fail "$path is left after the purge"
done

echo "== quilex-hal alone (with quilex-common, which it depends on), where udev runs"
# A udevadm that notes its calls stands in for udev's, which the chroot has not.
[ -d /run/udev ] && fail "/run/udev exists: this is not the scratch chroot"
mkdir -p /usr/local/sbin /run/udev
printf '#!/bin/sh\necho "$*" >>/tmp/udevadm.calls\n' >/usr/local/sbin/udevadm
chmod +x /usr/local/sbin/udevadm
PATH=/usr/local/sbin:$PATH dpkg -i "$(deb_of quilex-common)" "$(deb_of quilex-hal)"
[ -f "$rule" ] || fail "installing quilex-hal brought no udev rule"
grep -q 'TAG+="uaccess"' "$rule" || fail "$rule does not open the board to the seat's user"
grep -qx 'control --reload-rules' /tmp/udevadm.calls || fail "the postinst did not reload udev's rules"
grep -qx 'trigger --subsystem-match=hidraw --action=add' /tmp/udevadm.calls ||
  fail "the postinst did not trigger the hidraw devices"
dpkg --purge quilex-hal quilex-common
echo "== without udev running, the postinst leaves udev alone"
rmdir /run/udev
rm /tmp/udevadm.calls
PATH=/usr/local/sbin:$PATH dpkg -i "$(deb_of quilex-common)"
[ ! -e /tmp/udevadm.calls ] || fail "the postinst called udevadm without udev: $(cat /tmp/udevadm.calls)"
dpkg --purge quilex-common
rm /usr/local/sbin/udevadm
echo "PASS: the packages replace the old single package and purge cleanly; quilex-hal brings the udev rule, applied at once where udev runs"
