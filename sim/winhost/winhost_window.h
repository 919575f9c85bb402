// SPDX-License-Identifier: GPL-2.0-or-later
// What another program (a test driving the host under Wine) may ask the
// host's main window: its class, and a registered message that it answers
// with the number of Update passes it has run so far.
#pragma once

namespace winhost {

inline constexpr const char* kFrameClassName = "VexaWinHostFrame";
inline constexpr const char* kPassCountMessageName = "VexaWinHostPassCount";

}  // namespace winhost
