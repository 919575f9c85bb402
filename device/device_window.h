// SPDX-License-Identifier: GPL-2.0-or-later
// The device link's invisible window: it delivers the receive timer and the
// hot-plug notifications on the host's UI thread. The Qt implementation lives
// in platform/; tests drive Quilex's handlers directly.
#pragma once

namespace quilex {

class DeviceWindow {
 public:
  virtual ~DeviceWindow() = default;
  // Start (or restart) the periodic receive timer.
  virtual void StartReceiveTimer(int periodMs) = 0;
  // The platform's hot-plug descriptors changed (RegisterHotPlug ran): watch them.
  virtual void WatchHotPlug() = 0;
  virtual void StopWatching() = 0;
};

}  // namespace quilex
