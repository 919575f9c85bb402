// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in's claim on the host's encoder table: each enabled device
// encoder takes the host entry its MapEncoder setting names. Only the plug-in
// has such a table; the settings record itself knows no host.
#pragma once

namespace quilex {

class HostInterface;
struct PluginSettings;

// Entries outside the host's table (0..kEncoderEntryCount-1) are never written.
void ClaimMappedEncoders(const PluginSettings& settings, HostInterface& host);

}  // namespace quilex
