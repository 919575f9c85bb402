// SPDX-License-Identifier: GPL-2.0-or-later
// The numbers and names of the Vexa3 host contract that both sides use and
// that need no Qt: the plug-in port, the menu the plug-in's items go into and
// the sizes of the host's tables. sdk/vexa_plugin.h includes this header and
// lays the host blocks out with these sizes; the host seam (host_api/) and
// hosts without Qt include it alone, so the contract is written down once.
#pragma once

namespace vexa {

// The host port number that marks a signal, encoder or MPG as served by the
// plug-in: the plug-in claims its encoders with it and serves only the
// signals that name it.
inline constexpr int kPluginPort = 10;

// The host's top-level menu that the plug-in appends its items to. The host
// titles it exactly so; the plug-in matches the title exactly.
inline constexpr const char* kPluginMenuTitle = "PlugIn Control";

// Entries in the host's tables (the EngineBlock's signal and encoder tables,
// the analog record, the PlannerBlock's user labels).
inline constexpr int kInputSignalCount = 53;
inline constexpr int kOutputSignalCount = 30;
inline constexpr int kEncoderCount = 7;  // encoders and MPGs, entries 0..6
inline constexpr int kAnalogWordCount = 4;
inline constexpr int kUserLabelCount = 341;

}  // namespace vexa
