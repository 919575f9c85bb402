// SPDX-License-Identifier: GPL-2.0-or-later
// Windows Sockets for the module's start-up: started with the version asked
// for; the version the layer grants is what it put in wVersion.
#include <winsock2.h>

#include "plugin/sockets.h"

namespace quilex {

std::optional<SocketsVersion> SystemSockets::Startup(SocketsVersion requested) {
  WSADATA data{};
  const WORD asked =
      MAKEWORD(static_cast<BYTE>(requested.major), static_cast<BYTE>(requested.minor));
  if (WSAStartup(asked, &data) != 0) return std::nullopt;
  return SocketsVersion{LOBYTE(data.wVersion), HIBYTE(data.wVersion)};
}

void SystemSockets::Cleanup() { WSACleanup(); }

}  // namespace quilex
