// SPDX-License-Identifier: GPL-2.0-or-later
// The HidPlatform of the Windows plug-in: the system's HID interfaces, and the
// loopback bus to emulated boards, present only when QUILEX_VHID_TCP names
// bridges, so that a shipped module without it reaches boards through the
// system's HID backend alone.
#include "platform/system_hid.h"
#include "platform/vhid_tcp/vhid_tcp_platform.h"
#include "platform/winhid/winhid_platform.h"

namespace quilex {

std::unique_ptr<HidPlatform> CreateSystemHidPlatform() {
  std::vector<std::unique_ptr<HidPlatform>> backends;
  // Real boards first, as on Linux.
  backends.push_back(CreateWinHidPlatform());
  if (std::unique_ptr<HidPlatform> bus = CreateTcpBusPlatformFromEnvironment())
    backends.push_back(std::move(bus));
  return CreateCompositeHidPlatform(std::move(backends));
}

}  // namespace quilex
