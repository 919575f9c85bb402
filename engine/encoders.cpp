// Applies an encoder-poll reply: each enabled device encoder sets the count of
// the host encoder or MPG it is mapped to, as long as the host still has that
// entry on the plug-in's port.

#include "engine/engine.h"
#include "engine/steps.h"
#include "host_api/host_interface.h"
#include "settings/plugin_settings.h"

namespace quilex {

void DecodeEncoderReply(const PluginSettings& settings, HostInterface& host,
                        std::span<const uint8_t, kHidBufferSize> buffer) {
  const std::span<const uint8_t, kReportSize> report = buffer.subspan<1, kReportSize>();
  for (std::size_t n = 0; n < settings.QuilexEnc.size(); ++n) {
    if (settings.QuilexEnc[n] == 0) continue;
    const int entry = settings.MapEncoder[n];
    // A map value that names no host entry (the profile may hold anything)
    // drives nothing.
    if (entry < 0 || entry >= kEncoderEntryCount) continue;
    if (host.EncoderPort(entry) != kPluginPort) continue;
    host.SetEncoderCount(entry, static_cast<int32_t>(le32(report, 8 + 4 * n)));
  }
}

void Engine::DecodeEncoderReply(std::span<const uint8_t, kHidBufferSize> buffer) {
  quilex::DecodeEncoderReply(m_settings, m_host, buffer);
}

}  // namespace quilex
