// SPDX-License-Identifier: GPL-2.0-or-later
// The component's way to its board: the plug-in's own device object (Quilex)
// for discovery by device ID, the set-up at connect, the send and receive
// steps and hot-plug, with what a long-running driver adds: it looks for the
// board again while it has none, and it is Quilex's window, whose hot-plug
// descriptors the component's loop waits on.
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "device/device_window.h"
#include "device/quilex.h"
#include "device/report_link.h"
#include "hal/cycle.h"

namespace quilex::hal {

class DeviceLink final : public CycleLink, private DeviceWindow {
 public:
  using Clock = std::chrono::steady_clock;
  // Without a board, discovery runs again this often.
  static constexpr std::chrono::milliseconds kRediscoverEvery{1000};

  // Borrowed; all must outlive the link.
  DeviceLink(PluginSettings& settings, HostInterface& host, HidPlatform& hid, int deviceId);
  ~DeviceLink() override;
  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;

  // Receives the poll replies of every device object from the next discovery on.
  void SetReplyHandler(ReplyHandler* handler) { m_handler = handler; }

  // Discovery and, when it bound the board, the rest of the set-up at
  // connect (LCD, keyboard) as the plug-in's post-initialisation runs it.
  bool Discover(Clock::time_point now = Clock::now());
  // The set-up at connect once more, for a board that was lost and is back.
  void SetUpBoard();
  // Between periods: while the board has been gone for kRediscoverEvery (or
  // was never found), a fresh discovery each kRediscoverEvery. True when one
  // bound the board, which is then set up already.
  bool Service(Clock::time_point now);
  // The hot-plug descriptors became readable.
  void OnHotPlugReadable();
  // What to wait on between periods.
  const std::vector<int>& HotPlugFds() const { return m_fds; }

  // ReportLink and CycleLink: the device object's, or an inactive link while
  // there is none.
  bool Active() const override;
  void SendShortReport(const Report& report) override;
  void SendLongReport(const Report& report, std::size_t length) override;
  void ReceiveReplies() override;
  void BeginPass() override;
  // CycleLink
  void ReceiveRepliesWithin(int waitMs) override;

 private:
  // DeviceWindow. The component runs the receive step every period, which
  // is what the plug-in's 25 ms receive timer is there for, so there is none.
  void StartReceiveTimer(int) override {}
  void WatchHotPlug() override;
  void StopWatching() override;

  PluginSettings& m_settings;
  HostInterface& m_host;
  HidPlatform& m_hid;
  int m_deviceId;
  ReplyHandler* m_handler = nullptr;
  std::unique_ptr<Quilex> m_quilex;
  std::vector<int> m_fds;
  Clock::time_point m_inactiveSince{};
  bool m_wasActive = false;
  Clock::time_point m_lastDiscovery{};
};

}  // namespace quilex::hal
