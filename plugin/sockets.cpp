// SPDX-License-Identifier: GPL-2.0-or-later
// The module's application initialisation: the sockets layer at version 1.1
// or a refused load.
#include "plugin/sockets.h"

#include "plugin/message_service.h"

namespace quilex {

bool InitPluginApp(SocketsLayer& sockets, MessageService& messages, const std::string& caption) {
  const std::optional<SocketsVersion> granted = sockets.Startup(kRequestedSocketsVersion);
  if (granted && *granted == kRequestedSocketsVersion) return true;
  if (granted) sockets.Cleanup();
  messages.Show(MessageIcon::Warning, caption, "Sockets Init Failed");
  return false;
}

}  // namespace quilex
