// SPDX-License-Identifier: GPL-2.0-or-later
// What a long-running driver adds to the device link (Quilex): it looks for
// its board again while it has none, and it is Quilex's window, whose
// hot-plug descriptors the component's loop waits on. Discovery, the set-up
// at connect, the send and receive steps and hot-plug stay Quilex's; the
// cycle talks to Quilex directly.
#pragma once

#include <chrono>
#include <vector>

#include "device/device_window.h"

namespace quilex {
class HidPlatform;
class Quilex;
}  // namespace quilex

namespace quilex::hal {

class BoardWatch final : private DeviceWindow {
 public:
  using Clock = std::chrono::steady_clock;
  // Without a board, discovery runs again this often.
  static constexpr std::chrono::milliseconds kRediscoverEvery{1000};

  // Becomes quilex's window; both must outlive the watch.
  BoardWatch(Quilex& quilex, HidPlatform& hid);
  ~BoardWatch() override;
  BoardWatch(const BoardWatch&) = delete;
  BoardWatch& operator=(const BoardWatch&) = delete;

  // A fresh discovery (Quilex sets a bound board up), then one receive step:
  // the board answers every set-up command, and more answers than the bus
  // socket's queue holds are dropped by the board, so what is queued is read
  // and the first polls' replies have room. True when the board was bound.
  bool Discover(Clock::time_point now = Clock::now());
  // Between periods: while the board has been gone for kRediscoverEvery (or
  // was never found), a fresh discovery each kRediscoverEvery. True when one
  // bound the board, which is then set up already.
  bool Service(Clock::time_point now);
  // What to wait on between periods.
  const std::vector<int>& HotPlugFds() const { return m_fds; }

 private:
  // DeviceWindow. The component runs the receive step every period, which
  // is what the plug-in's 25 ms receive timer is there for, so there is none.
  void StartReceiveTimer(int) override {}
  void WatchHotPlug() override;
  void StopWatching() override;

  Quilex& m_quilex;
  HidPlatform& m_hid;
  std::vector<int> m_fds;
  Clock::time_point m_inactiveSince{};
  bool m_wasActive = false;
  Clock::time_point m_lastDiscovery{};
};

}  // namespace quilex::hal
