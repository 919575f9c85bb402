// SPDX-License-Identifier: GPL-2.0-or-later
// The help launch: posix_spawn with an argument vector, no inherited
// descriptors beyond the standard three, and a detached reaper thread so the
// child never stays a zombie without the host's SIGCHLD handling changing.
#include "ui/help_launcher.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "ui/dialog_texts.h"

extern char** environ;

namespace quilex {

bool LaunchHelp(const std::string& installFolder) {
  std::string path = HelpProgramPath(installFolder);
  char* argv[] = {path.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return false;
  }
  // The host's descriptors (device nodes, sockets) stay with the host.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The child starts with no signal blocked, whatever the calling thread had.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;

  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace quilex
