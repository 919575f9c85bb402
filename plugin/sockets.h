// SPDX-License-Identifier: GPL-2.0-or-later
// The sockets layer that the module starts when it loads, and the module's
// start-up step (PluginApp initialisation) that refuses the load when it fails.
#pragma once

#include <optional>
#include <string>

namespace quilex {

class MessageService;

struct SocketsVersion {
  int major = 0;
  int minor = 0;
  bool operator==(const SocketsVersion&) const = default;
};

inline constexpr SocketsVersion kRequestedSocketsVersion{1, 1};

class SocketsLayer {
 public:
  virtual ~SocketsLayer() = default;
  // Starts the layer; the version granted, or nullopt when it cannot start.
  virtual std::optional<SocketsVersion> Startup(SocketsVersion requested) = 0;
  // Releases a layer that Startup started.
  virtual void Cleanup() = 0;
};

// The system's sockets. On Linux: started when a datagram socket can be
// opened; there is no version negotiation there, so the version asked for is
// granted (sockets_posix.cpp). On Windows: Windows Sockets, started with the
// version asked for, granting what the layer says (win32/sockets_win32.cpp).
class SystemSockets final : public SocketsLayer {
 public:
  std::optional<SocketsVersion> Startup(SocketsVersion requested) override;
  void Cleanup() override;
};

// Starts the sockets layer at version 1.1. On failure, or when another version
// is granted, shows "Sockets Init Failed" and returns false (the module
// refuses to load); a layer that did start is released again.
bool InitPluginApp(SocketsLayer& sockets, MessageService& messages, const std::string& caption);

}  // namespace quilex
