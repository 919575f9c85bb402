// SPDX-License-Identifier: GPL-2.0-or-later
// Texts quilex-config shows in more than one place.
#pragma once

namespace quilex::config {

// The board is told its pin functions, LCD and keyboard set-up once, when a
// host connects to it; the rest of the settings act from the host's next pass.
inline constexpr const char* kTakesEffectAtConnect =
    "Pin functions (the output ranges, Invert Outputs, pin 43 as spindle analog out), the LCD's "
    "size and the matrix keyboard's pins are sent to the board when the host connects to it: a "
    "change to them takes effect at the host's next start.";

}  // namespace quilex::config
