// SPDX-License-Identifier: GPL-2.0-or-later
// The sockets layer that the module starts when it loads, and the module's
// start-up step (PluginApp initialisation) that refuses the load when it fails.
#pragma once

#include <optional>

#include <QString>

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

// The system's sockets: started when a datagram socket can be opened. There is
// no version negotiation on this platform, so the version asked for is granted.
class SystemSockets final : public SocketsLayer {
 public:
  std::optional<SocketsVersion> Startup(SocketsVersion requested) override;
  void Cleanup() override {}
};

// Starts the sockets layer at version 1.1. On failure, or when another version
// is granted, shows "Sockets Init Failed" and returns false (the module
// refuses to load); a layer that did start is released again.
bool InitPluginApp(SocketsLayer& sockets, MessageService& messages, const QString& caption);

}  // namespace quilex
