// SPDX-License-Identifier: GPL-2.0-or-later
// The HidPlatform of the Linux plug-in: real boards through hidraw first,
// then emulated boards on the virtual HID bus.
#include "platform/hidraw/hidraw_platform.h"
#include "platform/system_hid.h"
#include "platform/vhid/vhid_platform.h"

namespace quilex {

std::unique_ptr<HidPlatform> CreateSystemHidPlatform() {
  std::vector<std::unique_ptr<HidPlatform>> backends;
  backends.push_back(CreateHidrawPlatform());
  backends.push_back(CreateVirtualBusPlatform());
  return CreateCompositeHidPlatform(std::move(backends));
}

}  // namespace quilex
