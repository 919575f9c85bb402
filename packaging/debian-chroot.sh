#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# A clean Debian 12 build chroot: build-essential and the source package's
# Build-Depends (debian/control), nothing else, made by mmdebstrap from
# Debian's packages. It is made once and kept as a tarball; each build unpacks
# it into a folder of its own, so the kept chroot never changes. The tarball's
# name carries a key of what it was made from (the Build-Depends, the suite,
# the mirror, the architecture and mmdebstrap's options): when any of them changes, or
# the tarball is older than QUILEX_CHROOT_MAX_DAYS (default 7, for Debian's
# updates), a new one is made and the old one removed.
# Usage: debian-chroot.sh ensure <source dir>
#          prints the tarball's path (making it first when needed); the
#          Build-Depends are those of <source dir>/debian/control, or of this
#          project's where the dir has none (a folder of packages to install)
#        debian-chroot.sh run <source dir> <output dir> <command...>
#          copies the source dir into a fresh chroot as /build/<name> (or
#          QUILEX_CHROOT_BUILD_DIR), runs the command there as root (in the
#          copy), then copies the files the command left in the folder above
#          it (the packages) to the output dir
# The chroot runs in namespaces of its own (mount, IPC, PID, network, host
# name): no network, its own /dev/shm and System V IPC, so LinuxCNC's HAL in
# the build's tests never meets a HAL that runs outside.
# Making and entering the chroot needs root: a user who is not root runs it
# through sudo, and gets the files it leaves in the output dir as their own.
# QUILEX_CHROOT_CACHE (default /var/cache/quilex-chroot), QUILEX_DEBIAN_MIRROR
# (default http://deb.debian.org).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=QUILEX_CHROOT_CACHE,QUILEX_DEBIAN_MIRROR,QUILEX_CHROOT_MAX_DAYS,QUILEX_CHROOT_BUILD_DIR,DEB_BUILD_OPTIONS,TMPDIR \
    "$0" "$@"
fi
action=${1:?usage: debian-chroot.sh ensure|run <source dir> ...}
source_dir=$(cd "${2:?no source dir}" && pwd)
shift 2

suite=bookworm
arch=$(dpkg --print-architecture)
mirror=${QUILEX_DEBIAN_MIRROR:-http://deb.debian.org}
cache=${QUILEX_CHROOT_CACHE:-/var/cache/quilex-chroot}
max_days=${QUILEX_CHROOT_MAX_DAYS:-7}
sources=(
  "deb $mirror/debian $suite main"
  "deb $mirror/debian $suite-updates main"
  "deb $mirror/debian-security $suite-security main"
)

control_dir=$source_dir
[ -f "$control_dir/debian/control" ] || control_dir=$(cd "$here/.." && pwd)

# The source stanza's Build-Depends* fields, as they stand in debian/control.
build_depends() {
  awk '/^$/ { exit } /^Build-Depends/ { on = 1; print; next } on && /^[ \t]/ { print; next } { on = 0 }' \
    "$control_dir/debian/control"
}

# buildd: essential packages, apt and build-essential; then apt installs the
# Build-Depends of the source package (copied in as /tmp/deps/debian), with
# every build profile off, so the test tools too.
make_options=(
  --variant=buildd --format=tar --architectures="$arch" --skip=output/mknod
  --customize-hook='chroot "$1" env DEBIAN_FRONTEND=noninteractive apt-get build-dep -y --no-install-recommends /tmp/deps'
  --customize-hook='rm -rf "$1/tmp/deps"; chroot "$1" apt-get clean'
)

ensure() {
  local key tarball
  key=$({ build_depends; printf '%s\n' "$suite" "$arch" "${sources[@]}" "${make_options[@]}"; } |
        sha256sum | cut -c1-16)
  tarball=$cache/$suite-$arch-$key.tar
  mkdir -p "$cache"
  # One maker at a time; a build that waited finds the new tarball.
  exec 9>"$cache/.lock"
  flock 9
  if [ -f "$tarball" ] && [ -z "$(find "$tarball" -mtime +"$max_days")" ]; then
    echo "$tarball"
    return
  fi
  command -v mmdebstrap >/dev/null || { echo "debian-chroot: mmdebstrap is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
  local deps log
  deps=$(mktemp -d)
  log=$(mktemp)
  mkdir "$deps/debian"
  cp "$control_dir/debian/control" "$control_dir/debian/changelog" "$deps/debian/"
  echo "debian-chroot: making the $suite build chroot ($tarball)" >&2
  local start=$SECONDS
  if ! mmdebstrap --customize-hook="mkdir -p \"\$1/tmp/deps\"" --customize-hook="copy-in $deps/debian /tmp/deps" \
      "${make_options[@]}" "$suite" "$tarball.new" "${sources[@]}" >"$log" 2>&1; then
    cat "$log" >&2
    rm -rf "$deps" "$log" "$tarball.new"
    echo "debian-chroot: mmdebstrap failed (its output above)" >&2
    exit 1
  fi
  rm -rf "$deps" "$log"
  # Chroots made from an older key are of no more use.
  find "$cache" -maxdepth 1 -name "$suite-$arch-*.tar" ! -name "$(basename "$tarball")" -delete
  mv "$tarball.new" "$tarball"
  echo "debian-chroot: made in $((SECONDS - start)) s ($(du -h "$tarball" | cut -f1))" >&2
  echo "$tarball"
}

run() {
  local out=${1:?no output dir}
  shift
  local tarball work name
  tarball=$(ensure)
  mkdir -p "$out"
  out=$(cd "$out" && pwd)
  work=$(mktemp -d "${TMPDIR:-/var/tmp}/quilex-chroot.XXXXXX")
  # shellcheck disable=SC2064  # the folder is known now
  trap "rm -rf '$work'" EXIT
  name=${QUILEX_CHROOT_BUILD_DIR:-/build/$(basename "$source_dir")}
  mkdir "$work/root"
  tar -C "$work/root" -xf "$tarball"
  mkdir -p "$work/root$(dirname "$name")"
  cp -a "$source_dir" "$work/root$name"
  # A minimal /dev of the chroot's own, a private /dev/shm, /proc of the new
  # PID namespace; the loopback interface up in the empty network namespace.
  unshare --mount --ipc --pid --net --uts --fork --kill-child bash -euo pipefail -c '
    root=$1; name=$2; shift 2
    mount --make-rprivate /
    ip link set lo up
    mount -t tmpfs -o mode=755,nosuid tmpfs "$root/dev"
    for node in null zero full random urandom tty; do
      touch "$root/dev/$node"
      mount --bind "/dev/$node" "$root/dev/$node"
    done
    mkdir "$root/dev/pts" "$root/dev/shm"
    mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$root/dev/pts"
    ln -s pts/ptmx "$root/dev/ptmx"
    ln -s /proc/self/fd "$root/dev/fd"
    for i in 0:stdin 1:stdout 2:stderr; do ln -s "/proc/self/fd/${i%%:*}" "$root/dev/${i#*:}"; done
    mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$root/dev/shm"
    mount -t proc proc "$root/proc"
    mount -t sysfs -o ro sysfs "$root/sys" 2>/dev/null || mount --rbind -o ro /sys "$root/sys"
    hostname quilex-build
    exec chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
      TERM=dumb ${DEB_BUILD_OPTIONS:+DEB_BUILD_OPTIONS="$DEB_BUILD_OPTIONS"} \
      sh -c "cd \"$name\" && exec \"\$@\"" sh "$@"
  ' sh "$work/root" "$name" "$@"
  find "$work/root$(dirname "$name")" -maxdepth 1 -type f -exec cp -p {} "$out/" \;
  if [ -n "${SUDO_UID:-}" ]; then
    find "$out" -maxdepth 1 -type f -uid 0 -exec chown "$SUDO_UID:${SUDO_GID:-$SUDO_UID}" {} +
  fi
}

case $action in
  ensure) ensure ;;
  run) run "$@" ;;
  *) echo "debian-chroot: unknown action $action" >&2; exit 2 ;;
esac
