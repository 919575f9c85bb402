// SPDX-License-Identifier: GPL-2.0-or-later
// The HidPlatform that the plug-in uses: real boards through hidraw first,
// then emulated boards on the virtual HID bus, behind one interface.
#pragma once

#include <memory>
#include <vector>

#include "device/hid_platform.h"

namespace quilex {

// Enumerates each backend in turn (hidraw, then the bus) and routes every
// handle to the backend that opened it; hot-plug descriptors and events of
// all backends are merged. Handles are the composite's own numbers.
std::unique_ptr<HidPlatform> CreateSystemHidPlatform();

// The same composite over any backends, in the order given (tests).
std::unique_ptr<HidPlatform> CreateCompositeHidPlatform(
    std::vector<std::unique_ptr<HidPlatform>> backends);

}  // namespace quilex
