// SPDX-License-Identifier: GPL-2.0-or-later
// Applies an encoder-poll reply: each enabled device encoder sets the count of
// the host encoder or MPG it is mapped to, as long as the host still has that
// entry on the plug-in's port.

#include <tuple>

#include "engine/engine.h"
#include "engine/steps.h"
#include "host_api/host_interface.h"
#include "settings/plugin_settings.h"

namespace quilex {

void ApplyEncoderReply(const PluginSettings& settings, HostInterface& host,
                       const EncoderReply& reply) {
  static_assert(kDeviceEncoderCount == std::tuple_size_v<decltype(PluginSettings::QuilexEnc)>);
  for (std::size_t n = 0; n < settings.QuilexEnc.size(); ++n) {
    if (settings.QuilexEnc[n] == 0) continue;
    const int entry = settings.MapEncoder[n];
    // A map value that names no host entry (the profile may hold anything)
    // drives nothing.
    if (entry < 0 || entry >= kEncoderEntryCount) continue;
    if (host.EncoderPort(entry) != kPluginPort) continue;
    host.SetEncoderCount(entry, reply.counts[n]);
  }
}

void Engine::OnEncoderReply(const EncoderReply& reply) {
  ApplyEncoderReply(m_settings, m_host, reply);
}

}  // namespace quilex
