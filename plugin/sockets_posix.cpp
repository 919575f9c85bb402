// SPDX-License-Identifier: GPL-2.0-or-later
// The sockets layer on Linux: nothing to start, but the module refuses to
// load when the process cannot open a socket at all.
#include <sys/socket.h>
#include <unistd.h>

#include <netinet/in.h>

#include "plugin/sockets.h"

namespace quilex {

std::optional<SocketsVersion> SystemSockets::Startup(SocketsVersion requested) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  ::close(fd);
  return requested;
}

void SystemSockets::Cleanup() {}

}  // namespace quilex
