// SPDX-License-Identifier: GPL-2.0-or-later
// Quilex: the plug-in's connection to its board. Discovery and binding by
// device ID, the send and receive steps, hot-plug, and the set-up at connect.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "device/device_window.h"
#include "device/hid_platform.h"
#include "device/report_link.h"
#include "device/reports.h"

namespace quilex {

class DeviceHost;
struct PinRange;
struct PluginSettings;

inline constexpr uint16_t kQuilexVendorId = 0x1DC3;
inline constexpr uint16_t kQuilexProductId = 0x1001;
// The board's interface for reports; interface 0 is never written.
inline constexpr int kQuilexInterface = 1;
inline constexpr int kReceiveTimerMs = 25;
// One receive step reads at most this many reports, and starts no read after
// this much time has passed since it began, whichever comes first; what is
// left is read at the next tick. A board that floods the link with replies
// therefore cannot hold the host's thread: a step lasts at most
// kReceiveStepMaxMs plus one read's wait.
inline constexpr int kReceiveStepMaxReports = 32;
inline constexpr int kReceiveStepMaxMs = 10;
// One batch of ReceiveQueued takes at most this many reports.
inline constexpr std::size_t kReceiveBatchReports = 32;
// The writes of one pass wait for room until this long after the pass began
// (its receive step included), so that a burst is taken whole (the bus
// queues a few hundred reports per connection, the hidraw backend's writer a
// set-up's worth) while a board that stopped taking reports holds the host's
// thread for no more than this. A write that
// still finds no room marks the board stalled: the rest of that pass sends
// nothing (and its receive step does not wait for a reply that was not
// asked for), and while it stays stalled each pass only tries, without
// waiting, whether there is room again. A board stalled for longer than
// kStallDropMs is dropped like a removed one (Active false, no status text)
// and taken back when it answers again or arrives again.
inline constexpr int kWriteWaitMs = 10;
// A pass's waits (for room and for replies) end this long after it began: a
// receive step in a pass whose writes had to wait waits only for what is left.
inline constexpr int kPassHoldMs = 12;
inline constexpr int kStallDropMs = 1000;

// The link's sense of time; steady_clock unless a test sets its own.
using LinkClock = std::function<std::chrono::steady_clock::time_point()>;

// Host status texts of discovery; the leading blanks belong to the texts.
inline constexpr const char* kStatusFound = " Quilex Found and Initialized.";
inline constexpr const char* kStatusRunning = "Quilex IO Device up and running.";
inline constexpr const char* kStatusNotFound = " No Quilex Device found.";

// The device link: every host (the plug-in, the HAL component) binds, sets
// up and talks to its board through one of these.
class Quilex final : public ReportLink {
 public:
  Quilex(PluginSettings& settings, DeviceHost& host, HidPlatform& hid, int instanceNumber);
  ~Quilex() override;  // releases handles and the hot-plug registration
  Quilex(const Quilex&) = delete;
  Quilex& operator=(const Quilex&) = delete;

  // The window may be attached after construction (the Qt glue is created
  // with the device link as its target).
  void SetWindow(DeviceWindow* window);
  void SetReplyHandler(ReplyHandler* handler);
  void SetClock(LinkClock clock);

  // Looks for the board with our device ID and binds it; a bound board's
  // pins are set up at once (ConfigurePins). Reports the outcome in the
  // status text. True when bound.
  bool DiscoverDevice();
  // What every host calls to connect: discovery and, when it bound the board,
  // the rest of the set-up at connect (the LCD, then the matrix keyboard,
  // while the settings have them in use). True when bound.
  bool DiscoverAndSetUp();
  // Lets go of the board bound before, if any (handles, hot-plug watch, the
  // path followed on arrival), then DiscoverAndSetUp again: for a host that
  // keeps running while its board is gone for good or came back elsewhere.
  bool Rediscover();
  // The whole set-up at connect once more (pins, LCD, keyboard), for a host
  // whose board lost its configuration while it was away.
  void SetUpBoard();
  // Its parts.
  void ConfigurePins();
  void ConfigureLcd(int32_t rows, int32_t columns);
  void ConfigureMatrixKeyboard(int32_t rows, int32_t columns);

  // ReportLink
  bool Active() const override { return m_active.load(std::memory_order_relaxed); }
  void SendShortReport(const Report& report) override;
  void SendLongReport(const Report& report, std::size_t length) override;
  void SendShortReports(std::span<const Report> reports) override;
  void ReceiveReplies(int waitMs) override;
  ReceivedReports ReceiveQueued(std::chrono::microseconds wait) override;
  void BeginPass() override;

  bool ReadReport(int waitMs = kReadWaitMs);
  // Drops the reports queued on the read handle.
  void FlushInputQueue();
  void RegisterHotPlug();

  // Window messages.
  void OnTimer();
  void OnDeviceChange(const HotPlugEvent& event);
  // The hot-plug descriptors became readable: drain the platform's pending
  // events and handle each in order.
  void OnHotPlugReadable();

  // Read by the I/O monitor from its own thread.
  const std::atomic<bool>& ActiveFlag() const { return m_active; }
  // The rest only on the thread that owns the device link.
  const HidBuffer& ReceiveBuffer() const { return m_receiveBuffer; }
  const std::string& DevicePath() const { return m_devicePath; }
  const std::string& ReopenPath() const { return m_reopenPath; }
  bool Bound() const { return m_bound; }
  // A write found no room and none has been written since.
  bool Stalled() const { return m_stalled; }

 private:
  void ConfigureRange(const PinRange& range, uint8_t function);
  void ConfigureLcdAndKeyboard();
  void ReleaseBoard();
  void CloseLink();
  void OpenLink(const std::string& path);
  void Send(const HidBuffer& buffer);
  void DropIfStalledTooLong(std::chrono::steady_clock::time_point now);
  void TakeBackIfAnswering();
  void ClearStall();
  int MillisIntoPass() const;
  // What is left of the pass's hold on its waits; none once it is over.
  std::optional<std::chrono::microseconds> HoldLeft() const;
  void Dispatch(const HidBuffer& buffer);

  PluginSettings& m_settings;
  DeviceHost& m_host;
  HidPlatform& m_hid;
  int m_instanceNumber;
  DeviceWindow* m_window = nullptr;
  ReplyHandler* m_replyHandler = nullptr;
  LinkClock m_clock = [] { return std::chrono::steady_clock::now(); };

  HidHandle m_queryHandle = kInvalidHandle;
  HidHandle m_readHandle = kInvalidHandle;
  HidHandle m_writeHandle = kInvalidHandle;
  std::string m_devicePath;
  std::string m_reopenPath;
  std::string m_linkOpenError;  // why OpenLink's last open failed
  bool m_hotPlugRegistered = false;
  HidBuffer m_receiveBuffer{};
  std::array<HidBuffer, kReceiveBatchReports> m_batch{};
  std::atomic<bool> m_active{false};
  bool m_bound = false;

  // The stall of a board that stopped reading (see kWriteWaitMs).
  bool m_stalled = false;
  bool m_passBlocked = false;                           // this pass sends nothing more
  std::chrono::steady_clock::time_point m_passStart{};  // writes wait until kWriteWaitMs after
  bool m_stallDropped = false;  // dropped; the handles wait for it to answer
  std::chrono::steady_clock::time_point m_stalledSince{};
};

}  // namespace quilex
