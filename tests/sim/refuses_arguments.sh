#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs a tool with command lines it must refuse: each must print its usage on
# stderr, nothing on stdout, and end with exit status 2.
# Usage: refuses_arguments.sh TOOL
tool=$1
failed=0
check() {
  out=$("$tool" "$@" 2>/dev/null)
  status=$?
  err=$("$tool" "$@" 2>&1 >/dev/null)
  case $err in usage:*) usage=yes ;; *) usage=no ;; esac
  if [ "$status" -ne 2 ] || [ -n "$out" ] || [ "$usage" = no ]; then
    echo "not refused: $* (status $status, usage on stderr: $usage, stdout: '$out')"
    failed=1
  fi
}
check --help
check -h
check --cycles=5
check 0
check -5
check abc
check 10x
check " 7"
check 99999999999
check 5 5
exit $failed
