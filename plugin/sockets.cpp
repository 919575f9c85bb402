// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up of the sockets layer and the module's application initialisation.
#include "plugin/sockets.h"

#include <sys/socket.h>
#include <unistd.h>

#include <netinet/in.h>

#include "plugin/message_service.h"

namespace quilex {

std::optional<SocketsVersion> SystemSockets::Startup(SocketsVersion requested) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  ::close(fd);
  return requested;
}

bool InitPluginApp(SocketsLayer& sockets, MessageService& messages, const QString& caption) {
  const std::optional<SocketsVersion> granted = sockets.Startup(kRequestedSocketsVersion);
  if (granted && *granted == kRequestedSocketsVersion) return true;
  if (granted) sockets.Cleanup();
  messages.Show(MessageIcon::Warning, caption, QStringLiteral("Sockets Init Failed"));
  return false;
}

}  // namespace quilex
