// SPDX-License-Identifier: GPL-2.0-or-later
/* Preloaded into every program the cross build's tests run under qemu-user.
 * Qt's QProcess starts a child with clone(CLONE_VFORK | CLONE_VM | CLONE_PIDFD),
 * and Debian 12's qemu-user (7.2) refuses CLONE_PIDFD with EINVAL, so no test
 * program could start another one. This clone() starts the child without the
 * flag and opens the same pidfd with pidfd_open, which the emulator passes
 * through. Only the caller reaps its child, after this returns, so the pid
 * still names that child when the pidfd is opened. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sched.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#ifndef CLONE_PIDFD
#define CLONE_PIDFD 0x00001000
#endif

typedef int (*CloneFn)(int (*)(void*), void*, int, void*, ...);

/* The programs that this one starts are either native (a shell, which must
 * not be handed an arm64 library) or go through a launcher that preloads
 * this file again. */
__attribute__((constructor)) static void ForgetPreload(void) { unsetenv("LD_PRELOAD"); }

int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) {
  va_list rest;
  va_start(rest, arg);
  pid_t* parentTid = va_arg(rest, pid_t*);
  void* tls = va_arg(rest, void*);
  pid_t* childTid = va_arg(rest, pid_t*);
  va_end(rest);

  static CloneFn real;
  if (real == NULL) real = (CloneFn)dlsym(RTLD_NEXT, "clone");
  /* With CLONE_PIDFD the pidfd is stored where the parent's tid would be;
   * the two flags cannot be combined. */
  if ((flags & CLONE_PIDFD) == 0) return real(fn, stack, flags, arg, parentTid, tls, childTid);
  int* pidfd = (int*)parentTid;
  const int pid = real(fn, stack, flags & ~CLONE_PIDFD, arg, NULL, tls, childTid);
  if (pid > 0) *pidfd = (int)syscall(SYS_pidfd_open, pid, 0);
  return pid;
}
