// SPDX-License-Identifier: GPL-2.0-or-later
// Claims the host encoder entries that the settings map device encoders to.
#include "plugin/encoder_claim.h"

#include "host_api/host_interface.h"
#include "settings/plugin_settings.h"

namespace quilex {

void ClaimMappedEncoders(const PluginSettings& settings, HostInterface& host) {
  for (std::size_t k = 0; k < settings.QuilexEnc.size(); ++k) {
    if (settings.QuilexEnc[k] == 0) continue;
    // A stored map outside the host's table claims nothing rather than
    // writing past it.
    const int entry = settings.MapEncoder[k];
    if (entry >= 0 && entry < kEncoderEntryCount) host.ClaimEncoder(entry);
  }
}

}  // namespace quilex
